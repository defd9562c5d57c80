// sim_fault.h -- keyd-sim's fault modes at the moment of sending.
#ifndef TOOLS_SIM_FAULT_H
#define TOOLS_SIM_FAULT_H

#include <cstddef>
#include <string>

#include "tools/sim_answer.h"
#include "tools/sim_options.h"
#include "tools/sim_sender.h"

// Sends one request's answer the way the fault mode wants it, each datagram
// after the --delay. A reply may go out while the rest of the answer is
// still being made (a transfer's progress, record by record): the client
// then waits for one record's store at a time, never for the whole set's.
class Delivery {
public:
    Delivery(Sender& sender, const Options& options);

    // The answer's next reply, as soon as it is made; it must also be in the
    // answer that finish gets.
    void early(const Datagram& d);
    // Sends what is left of the answer. Returns what was really sent, for the
    // log line: the answer's outcome when it went out as made, otherwise a
    // description.
    std::string finish(const Answer& a);

private:
    bool passesReplies() const;
    void sendReply(const Datagram& d);
    void sendOne(const Datagram& d);

    Sender& out;
    const Options& opt;
    size_t earlyCount = 0;  // replies of the answer handed over early
    int wanted = 0;         // datagrams meant to go out
    int before = 0;         // the sender's count when the delivery began
};

#endif
