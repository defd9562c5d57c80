// sim_answer.h -- what keyd-sim answers to each request, before a fault
// mode changes how it is sent.
#ifndef TOOLS_SIM_ANSWER_H
#define TOOLS_SIM_ANSWER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/sim_options.h"
#include "tools/sim_reply.h"
#include "tools/sim_request.h"

struct Answer {
    std::vector<Datagram> replies;
    std::string outcome;  // for the log line
};

// port is the simulator's own, shown in the key details. The many-locks and
// long-text faults shape the answer itself; the other faults are applied
// when it is sent (sim_fault.h). early gets each reply that may go out
// before the answer is complete (a transfer's progress), as it is made.
typedef std::function<void(const Datagram&)> ReplySink;
Answer answer(const Request& r, uint16_t port, const Options& opt, const ReplySink& early);

#endif
