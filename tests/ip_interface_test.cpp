// ip_interface_test.cpp -- the UDP endpoint on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "interface/ip_interface.h"
#include "tests/test_support.h"

namespace {

// The number of open descriptors, to show that failed constructors leak none.
int sendText(interface::duplexInterface& e, const std::string& s) {
    return e.send(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
}

std::string receiveText(interface::duplexInterface& e, int size = 64) {
    unsigned char buf[64];
    int n = e.receive(buf, size, 5000);
    return n < 0 ? "<fail>" : std::string(reinterpret_cast<char*>(buf), n);
}

TEST(IpInterface, ClientAndServerExchangeAndPeerFollowsTheSender) {
    cIPinterface server(static_cast<uint16_t>(0));
    const uint16_t port = server.localPort();
    ASSERT_NE(port, 0);
    cIPinterface client("127.0.0.1", port);
    const sockaddr_in& peer = client.peerAddress();
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_EQ(ntohs(peer.sin_port), port);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), 0x7F000001u);

    EXPECT_EQ(sendText(client, "hello"), 5);
    EXPECT_EQ(receiveText(server), "hello");
    EXPECT_EQ(ntohs(server.peerAddress().sin_port), client.localPort());
    // The server answers whoever sent last.
    EXPECT_EQ(sendText(server, "reply"), 5);
    EXPECT_EQ(receiveText(client), "reply");

    EXPECT_EQ(sendText(client, ""), 0);  // an empty datagram is no error
    EXPECT_EQ(receiveText(server), "");
    EXPECT_EQ(sendText(client, "truncated"), 9);
    EXPECT_EQ(receiveText(server, 4), "trun");
}

TEST(IpInterface, PortIsStoredInNetworkOrder) {
    cIPinterface client("127.0.0.1", 5555);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&client.peerAddress().sin_port);
    EXPECT_EQ(p[0], 0x15);
    EXPECT_EQ(p[1], 0xB3);
}

// The descriptor of the UDP socket bound to port, or -1.
int socketOnPort(uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in a;
        socklen_t n = sizeof a;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

TEST(IpInterface, ReceiveTimesOutAfterThreeSecondsWhateverIsPassed) {
    cIPinterface server(static_cast<uint16_t>(0));
    // The socket's own time-outs are exactly 3 s; how long the wait then
    // takes on a busy machine is no measure of them.
    const int fd = socketOnPort(server.localPort());
    ASSERT_GE(fd, 0);
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval tv = {0, 0};
        socklen_t n = sizeof tv;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, option, &tv, &n), 0);
        EXPECT_EQ(tv.tv_sec, 3);
        EXPECT_EQ(tv.tv_usec, 0);
    }
    unsigned char buf[16];
    auto t0 = std::chrono::steady_clock::now();
    // A time-out is no error: at keycmd's priority nothing is logged.
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] { EXPECT_EQ(server.receive(buf, sizeof buf, 10), -1); });
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(s, 2.5);  // the 10 ms passed are not waited for
    EXPECT_EQ(log, "");
}

// A receive error is no time-out: the port-unreachable answer of a port on
// which nothing listens is logged as an error, with its number.
TEST(IpInterface, AReceiveErrorIsLoggedAsAnError) {
    uint16_t port = 0;
    {
        cIPinterface gone(static_cast<uint16_t>(0));
        port = gone.localPort();
    }
    ASSERT_NE(port, 0);
    cIPinterface client("127.0.0.1", port);
    unsigned char buf[16];
    int result = 0;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        EXPECT_EQ(sendText(client, "req"), 3);
        result = client.receive(buf, sizeof buf, 10);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, "ERROR cIPinterface: ERROR111 reading from socket\n");
}

TEST(IpInterface, FailedConstructionLeavesNoSocket) {
    const int before = openDescriptors();
    EXPECT_THROW(cIPinterface(nullptr, 5555), interface::OpenException);
    EXPECT_THROW(cIPinterface("nonexistent.invalid", 5555), interface::HostLookupException);
    // Without SO_BROADCAST the connect fails (EACCES).
    EXPECT_THROW(cIPinterface("255.255.255.255", 5555), interface::ConnectException);
    {
        cIPinterface taken(static_cast<uint16_t>(0));
        EXPECT_THROW(cIPinterface{taken.localPort()}, interface::BindException);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(IpInterface, DescriptorZeroCountsAsFailureAndIsClosed) {
    // With standard input closed the socket gets descriptor 0.
    int saved = dup(STDIN_FILENO);
    close(STDIN_FILENO);
    bool threw = false;
    try {
        cIPinterface client("127.0.0.1", 5555);
    } catch (const interface::OpenException&) {
        threw = true;
    }
    bool zeroFree = fcntl(STDIN_FILENO, F_GETFD) == -1;
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(zeroFree);
}

TEST(IpInterface, ConnectedClientIgnoresOtherSenders) {
    cIPinterface daemon(static_cast<uint16_t>(0));
    cIPinterface stranger(static_cast<uint16_t>(0));
    cIPinterface client("127.0.0.1", daemon.localPort());
    cIPinterface toClient("127.0.0.1", client.localPort());  // a socket on yet another port
    EXPECT_EQ(sendText(toClient, "spoof"), 5);
    EXPECT_EQ(sendText(client, "req"), 3);
    EXPECT_EQ(receiveText(daemon), "req");
    EXPECT_EQ(sendText(daemon, "real"), 4);
    EXPECT_EQ(receiveText(client), "real");
    (void)stranger;
}

// The most that net.core.rmem_max lets a process ask for, 0 when unknown.
long receiveBufferCap() {
    FILE* f = fopen("/proc/sys/net/core/rmem_max", "re");
    long cap = 0;
    if (f == nullptr) return 0;
    if (fscanf(f, "%ld", &cap) != 1) cap = 0;
    fclose(f);
    return cap;
}

// A whole request's replies arrive while the client is not reading: 101
// progress replies and a final one, here each of the 1024 bytes the client
// reads (the default queue of 212,992 bytes holds 92 of them).
TEST(IpInterface, ClientQueueHoldsAWholeRequestsReplies) {
    if (receiveBufferCap() < 128L * 1024) GTEST_SKIP() << "net.core.rmem_max is below 128 KiB";
    cIPinterface daemon(static_cast<uint16_t>(0));
    cIPinterface client("127.0.0.1", daemon.localPort());
    ASSERT_EQ(sendText(client, "req"), 3);
    ASSERT_EQ(receiveText(daemon), "req");
    constexpr int kReplies = 102;
    unsigned char datagram[1024];
    for (int i = 0; i < kReplies; ++i) {
        memset(datagram, i, sizeof datagram);
        ASSERT_EQ(daemon.send(datagram, sizeof datagram), static_cast<int>(sizeof datagram));
    }
    for (int i = 0; i < kReplies; ++i) {
        unsigned char got[2048];
        ASSERT_EQ(client.receive(got, sizeof got, 5000), static_cast<int>(sizeof datagram)) << "reply " << i;
        memset(datagram, i, sizeof datagram);
        EXPECT_EQ(memcmp(got, datagram, sizeof datagram), 0) << "reply " << i;
    }
}

}  // namespace
