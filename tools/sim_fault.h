// sim_fault.h -- keyd-sim's fault modes at the moment of sending.
#ifndef TOOLS_SIM_FAULT_H
#define TOOLS_SIM_FAULT_H

#include <string>

#include "tools/sim_answer.h"
#include "tools/sim_options.h"
#include "tools/sim_sender.h"

// Applies the fault mode to the answer and sends what is left of it, each
// datagram after the --delay. Returns what was really sent, for the log line:
// the answer's outcome when it went out as made, otherwise a description.
std::string deliver(Sender& out, const Answer& a, const Options& opt);

#endif
