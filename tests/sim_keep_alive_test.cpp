// sim_keep_alive_test.cpp -- keyd-sim's keep-alive replies: the thread that
// sends them while a commit runs, which fault modes let them out, and that
// keycmd's client shows nothing for them and loses no receive.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/ip_interface.h"
#include "keyclient/key_client.h"
#include "tests/fake_channel.h"
#include "tests/test_support.h"
#include "tools/keyd-sim/fault.h"
#include "tools/keyd-sim/keep_alive.h"
#include "tools/keyd-sim/sender.h"

namespace {

using Clock = std::chrono::steady_clock;

bool sigtermBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGTERM) == 1;
}

// Notes each keep-alive: when, on which thread, with SIGTERM blocked or not.
class RecordingSink : public ReplySink {
public:
    void reply(const Datagram&) override { ++replies; }
    void keepAlive() override {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(Clock::now());
        threads.push_back(std::this_thread::get_id());
        blocked.push_back(sigtermBlocked());
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }

    std::mutex mutex;
    std::vector<Clock::time_point> times;
    std::vector<std::thread::id> threads;
    std::vector<bool> blocked;
    int replies = 0;
};

// Polls until the sink has had n keep-alives, for at most 30 s: a loaded
// machine only makes them later, never fewer.
bool waitForCalls(RecordingSink& sink, size_t n) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (sink.calls() < n && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return sink.calls() >= n;
}

TEST(SimKeepAlive, SpacedByTheIntervalOnItsOwnThreadAndNoneAfterTheEnd) {
    RecordingSink sink;
    const long intervalMs = 20;
    const Clock::time_point start = Clock::now();
    ASSERT_FALSE(sigtermBlocked());
    size_t counted = 0;
    {
        KeepAlive alive(sink, intervalMs);
        // The constructing thread's mask is as it was.
        EXPECT_FALSE(sigtermBlocked());
        ASSERT_TRUE(waitForCalls(sink, 4));
        counted = static_cast<size_t>(alive.sent());
    }
    const size_t atEnd = sink.calls();
    EXPECT_GE(counted, 4u);
    EXPECT_LE(counted, atEnd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * intervalMs));
    EXPECT_EQ(sink.calls(), atEnd) << "a keep-alive after the object ended";
    EXPECT_EQ(sink.replies, 0);
    const auto interval = std::chrono::milliseconds(intervalMs);
    Clock::time_point before = start;
    for (size_t i = 0; i < sink.times.size(); ++i) {
        EXPECT_GE(sink.times[i] - before, interval) << "keep-alive " << i << " came early";
        before = sink.times[i];
        EXPECT_NE(sink.threads[i], std::this_thread::get_id()) << "keep-alive " << i;
        EXPECT_TRUE(sink.blocked[i]) << "keep-alive " << i << " on a thread that takes SIGTERM";
    }
}

// A commit shorter than the interval sends none, and the end does not wait
// for the interval.
TEST(SimKeepAlive, AShortStepSendsNoneAndEndsAtOnce) {
    RecordingSink sink;
    const Clock::time_point start = Clock::now();
    { KeepAlive alive(sink, 3600 * 1000L); }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(sink.calls(), 0u);
}

// A client socket connected to a server endpoint that has its datagram, so
// that the server's sends go back to it.
struct LoopbackPair {
    LoopbackPair() : server(0, in_addr{htonl(INADDR_LOOPBACK)}), client("127.0.0.1", server.localPort()) {
        const unsigned char hello = 'x';
        client.send(&hello, 1);
        unsigned char buffer[16];
        received = server.receive(buffer, sizeof buffer, 0);
    }
    cIPinterface server;
    cIPinterface client;
    int received = -1;
};

// Which modes let a keep-alive out: those that pass the answer, at once
// (without the --delay) and without an empty datagram before it in the
// empty mode; the modes that hold the answer back stay silent.
TEST(SimKeepAlive, FaultModesThatPassTheAnswerSendOneTaglessReplyAtOnce) {
    const struct {
        Fault fault;
        bool sends;
    } cases[] = {
        {Fault::NONE, true},      {Fault::MANY_LOCKS, true}, {Fault::LONG_TEXT, true}, {Fault::CONTROLS, true},
        {Fault::EMPTY, true},     {Fault::SILENT, false},    {Fault::GARBAGE, false},  {Fault::WRONG_TYPE, false},
        {Fault::OVERSIZE, false}, {Fault::FLOOD, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        LoopbackPair pair;
        ASSERT_EQ(pair.received, 1);
        Options opt;
        opt.fault = c.fault;
        opt.delayMs = 30000;
        Sender out(pair.server, false);
        Delivery delivery(out, opt);
        const Clock::time_point start = Clock::now();
        delivery.keepAlive();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the keep-alive waited for the delay";
        EXPECT_EQ(out.sent(), c.sends ? 1 : 0);
        EXPECT_EQ(out.failed(), 0);
        if (!c.sends) continue;
        unsigned char buffer[64];
        const int n = pair.client.receive(buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "no keep-alive arrived, or an empty datagram came first";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)), keepAliveReply());
    }
}

// keycmd's client between the last progress and the final reply: three
// failed receives, keep-alives in between, then the final reply. The
// keep-alives print nothing, and none of them uses up a receive: the
// result shows, not the time-out.
TEST(SimKeepAlive, TheClientShowsNothingForThemAndKeepsItsReceives) {
    const Datagram keep = keepAliveReply();
    ASSERT_EQ(keep, TestMessage(MSG_REPLY).bytes()) << "the keep-alive is a reply without a tag";
    cKeyClient::resetProgress();
    FakeChannel channel;
    channel.datagram(TestMessage(MSG_REPLY).progress(90).bytes());
    for (int i = 0; i < 3; ++i) {
        channel.fail();
        channel.datagram(keep);
        channel.datagram(keep);
    }
    channel.datagram(finalReply("Transferred 5000 transactions", "green"));
    cKeyClient client(&channel);
    int result = -9;
    const std::string shown = captureStdout([&] { result = client.transferEvents(); });
    EXPECT_EQ(shown, std::string(18, '=') + " 90%\n\033[1F" + std::string(20, '=') +
                         " 100%\n\033[32mTransferred 5000 transactions\n \033[0m");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(channel.failures, 3);
    EXPECT_EQ(channel.receives, 11);
}

}  // namespace
