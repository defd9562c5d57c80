// answer.h -- what keyd-sim answers to each request, before a fault
// mode changes how it is sent.
#ifndef TOOLS_KEYD_SIM_ANSWER_H
#define TOOLS_KEYD_SIM_ANSWER_H

#include <cstdint>
#include <string>

#include "tools/keyd-sim/options.h"
#include "tools/keyd-sim/reply.h"
#include "tools/keyd-sim/request.h"

// Answers the request: each reply goes to out as soon as it is decided (a
// transfer's progress while it stores its records), the final one last.
// Returns the outcome, for the log line. port is the simulator's own, shown
// in the key details. The many-locks and long-text faults shape the answer
// itself; the other faults are applied as it is sent (fault.h).
std::string answer(const Request& r, uint16_t port, const Options& opt, ReplySink& out);

#endif
