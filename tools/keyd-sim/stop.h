// stop.h -- how keyd-sim is asked to stop (SIGTERM, SIGINT, SIGHUP) and waits
// without missing the request.
#ifndef TOOLS_KEYD_SIM_STOP_H
#define TOOLS_KEYD_SIM_STOP_H

// Installs the handlers without SA_RESTART, so that a blocked receive
// returns at once. A request in hand is finished, its final reply sent,
// before the simulator ends.
void installStopSignals();
bool stopRequested();
// Sleeps, but returns early when a signal asks us to stop.
void sleepMs(long ms);

#endif
