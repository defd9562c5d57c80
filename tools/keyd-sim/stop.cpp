// stop.cpp -- the stop flag that SIGTERM, SIGINT and SIGHUP set.
#include "tools/keyd-sim/stop.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

volatile sig_atomic_t stopFlag = 0;

void onSignal(int) { stopFlag = 1; }

}  // namespace

void installStopSignals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A closed terminal ends the simulator the same way: never in the middle
    // of a commit.
    sigaction(SIGHUP, &sa, nullptr);
}

bool stopRequested() { return stopFlag != 0; }

void sleepMs(long ms) {
    timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (!stopFlag && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
