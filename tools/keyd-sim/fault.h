// fault.h -- keyd-sim's fault modes at the moment of sending.
#ifndef TOOLS_KEYD_SIM_FAULT_H
#define TOOLS_KEYD_SIM_FAULT_H

#include <string>

#include "tools/keyd-sim/options.h"
#include "tools/keyd-sim/reply.h"
#include "tools/keyd-sim/sender.h"

// Takes the replies of one answer as it decides them. A fault mode that lets
// the answer through sends each reply at once, after the --delay (the empty
// mode an empty datagram before it); a mode that sends something else holds
// the answer back (the flood keeps its last reply, the final one) and sends
// its own datagrams in finish().
class Delivery : public ReplySink {
public:
    // out and opt must outlive the delivery.
    Delivery(Sender& out, const Options& opt) : out(out), opt(opt) {}

    void reply(const Datagram& d) override;
    // A keep-alive goes out at once, without the --delay, in the modes that
    // let the answer through (the empty mode's too: an empty datagram before
    // it would use up one of the client's receives); a mode that holds the
    // answer back sends none.
    void keepAlive() override;
    // After the answer: sends what the fault mode sends instead of it.
    // Returns what was really sent, for the log line: the answer's outcome
    // when it went out as made, otherwise a description.
    std::string finish(const std::string& outcome);

private:
    bool passesAnswer() const;
    void send(const Datagram& d);

    Sender& out;
    const Options& opt;
    int answered = 0;  // replies of the answer
    Datagram last;     // the answer's last reply
};

#endif
