// keep_alive.cpp -- the thread that keeps a client's exchange going.
#include "tools/keyd-sim/keep_alive.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <system_error>

KeepAlive::KeepAlive(ReplySink& sink, long intervalMs) : sink(sink), intervalMs(intervalMs) {
    // The new thread inherits the mask: the stop signals then always reach
    // a thread that checks the stop flag, and never cut this one's waits.
    sigset_t stops;
    sigset_t old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    try {
        worker = std::thread(&KeepAlive::run, this);
    } catch (const std::system_error& e) {
        fprintf(stderr, "keyd-sim: no thread for keep-alive replies: %s\n", e.what());
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

KeepAlive::~KeepAlive() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_one();
    if (worker.joinable()) worker.join();
}

int KeepAlive::sent() const {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}

void KeepAlive::run() {
    std::unique_lock<std::mutex> lock(mutex);
    // A steady clock: a change of the system's time neither hurries nor
    // holds back the next keep-alive.
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
    while (!done) {
        if (wake.wait_until(lock, next, [this] { return done; })) break;
        lock.unlock();
        sink.keepAlive();
        lock.lock();
        ++count;
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
    }
}
