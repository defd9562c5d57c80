// fake_channel.h -- a scripted duplexInterface: no sockets, no clocks.
#ifndef TESTS_FAKE_CHANNEL_H
#define TESTS_FAKE_CHANNEL_H

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "interface/duplex_interface.h"

class FakeChannel : public interface::duplexInterface {
public:
    // A receive that fails as a time-out does.
    void fail() { script.push_back({false, std::string()}); }
    // A receive that fails as one does where nothing listens at the peer.
    void refuse() { script.push_back({false, std::string(), ECONNREFUSED}); }
    void datagram(const std::string& bytes) { script.push_back({true, bytes}); }

    int send(const unsigned char* data, int length) override {
        sent.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    // Plays the script; once it is used up every receive fails.
    int receive(unsigned char* buffer, int size, int timeoutMs) override {
        ++receives;
        lastTimeout = timeoutMs;
        const int n = play(buffer, size);
        if (n <= 0) ++failures;
        return n;
    }

    std::vector<std::string> sent;
    int receives = 0;
    int failures = 0;  // receives that returned 0 or less
    int lastTimeout = 0;

private:
    struct Step {
        bool ok;
        std::string bytes;
        int err = EAGAIN;  // errno of a failed receive
    };

    int play(unsigned char* buffer, int size) {
        errno = EAGAIN;
        if (script.empty()) return -1;
        Step step = script.front();
        script.pop_front();
        if (!step.ok) {
            errno = step.err;
            return -1;
        }
        size_t n = step.bytes.size() < static_cast<size_t>(size) ? step.bytes.size() : size;
        memcpy(buffer, step.bytes.data(), n);
        return static_cast<int>(n);
    }

    std::deque<Step> script;
};

#endif
