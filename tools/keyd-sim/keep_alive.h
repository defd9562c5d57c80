// keep_alive.h -- replies that keep a client's exchange going while a long
// step of an answer sends nothing else.
#ifndef TOOLS_KEYD_SIM_KEEP_ALIVE_H
#define TOOLS_KEYD_SIM_KEEP_ALIVE_H

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tools/keyd-sim/reply.h"

// While an object lives, a thread of its own calls sink.keepAlive() every
// intervalMs. The client's socket gives up a receive after 3 seconds and an
// exchange after four of them, whatever has arrived before: a commit of
// thousands of records on a busy machine takes longer than that, and its
// silence would end the exchange before the final reply comes. keepAlive()
// must not touch what the constructing thread uses in the meantime (it only
// sends). The stop signals stay with the other threads: a stop asked for
// mid-commit still finishes it. Where no thread can be made, nothing is sent
// (after a message on standard error). The destructor returns once the
// thread has ended: no keep-alive follows it.
class KeepAlive {
public:
    KeepAlive(ReplySink& sink, long intervalMs);
    ~KeepAlive();
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

    // How many keep-alives went out so far.
    int sent() const;

private:
    void run();

    ReplySink& sink;
    const long intervalMs;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    int count = 0;
    std::thread worker;
};

#endif
