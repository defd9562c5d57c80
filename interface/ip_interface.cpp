// ip_interface.cpp -- the UDP/IPv4 datagram endpoint over POSIX sockets.
#include "interface/ip_interface.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/klog/klog.h"

namespace {

const char* const kCategory = "cIPinterface";

void setTimeouts(int fd) {
    timeval tv;
    tv.tv_sec = 3;
    tv.tv_usec = 0;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Room in the client's receive queue for every reply of one request while
// the console holds the client up (a slow terminal, a busy pipe): a daemon
// sends at most 101 progress replies and a final one. The kernel charges a
// datagram more than its bytes: on loopback about 830 bytes for a small
// one, 2,320 for one of the 1024 bytes that the client reads, so 102 of the
// largest need about 236,000 bytes, more than the usual default of 212,992.
// The kernel doubles what it is asked for (for its bookkeeping) and caps the
// request at net.core.rmem_max, 212,992 unless the system raised it: asking
// 128 KiB gives 256 KiB, room for 113 of the largest replies or 315 small
// ones, without privileges. A queue that is larger already stays so.
constexpr int kReceiveBufferAsked = 128 * 1024;

void raiseReceiveBuffer(int fd) {
    int current = 0;
    socklen_t length = sizeof current;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &length) == 0 && current >= 2 * kReceiveBufferAsked) return;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferAsked, sizeof kReceiveBufferAsked);
}

// A descriptor of 0 counts as a failure too; it is closed so that a throwing
// constructor leaves no socket behind.
int openSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd == 0) close(fd);
    return fd > 0 ? fd : 0;
}

}  // namespace

cIPinterface::cIPinterface(const char* host, uint16_t port) : fd(0) {
    memset(&peer, 0, sizeof peer);
    if (host == nullptr) throw interface::OpenException("no host name");
    fd = openSocket();
    if (fd == 0) throw interface::OpenException("cannot create socket");
    hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_addr_list[0] == nullptr || entry->h_addrtype != AF_INET ||
        entry->h_length != sizeof peer.sin_addr) {
        close(fd);
        fd = 0;
        throw interface::HostLookupException("host name has no IPv4 address");
    }
    in_addr first;
    memcpy(&first, entry->h_addr_list[0], sizeof first);
    cKlog::getLog(kCategory).debug("Initializing an IP interface CLIENT connecting to (%s) %s:%4d\n", host,
                                   inet_ntoa(first), port);
    peer.sin_family = AF_INET;
    peer.sin_addr = first;
    peer.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        fd = 0;
        throw interface::ConnectException("cannot connect socket");
    }
    setTimeouts(fd);
    // Like the time-outs, a queue that cannot be enlarged is no failure.
    raiseReceiveBuffer(fd);
}

cIPinterface::cIPinterface(uint16_t port) : cIPinterface(port, in_addr{htonl(INADDR_ANY)}) {}

cIPinterface::cIPinterface(uint16_t port, const in_addr& address) : fd(0) {
    cKlog::getLog(kCategory).debug("Initializing an IP interface SERVER on port:%4d", port);
    memset(&peer, 0, sizeof peer);
    fd = openSocket();
    if (fd == 0) throw interface::OpenException("cannot create socket");
    sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        close(fd);
        fd = 0;
        throw interface::BindException("cannot bind socket");
    }
    setTimeouts(fd);
}

cIPinterface::~cIPinterface() {
    if (fd != 0) close(fd);
}

int cIPinterface::send(const unsigned char* data, int length) {
    cKlog::getLog(kCategory).debug("%pTX %d\n", static_cast<void*>(this), length);
    int result = length < 0 ? -1
                            : static_cast<int>(sendto(fd, data, static_cast<size_t>(length), 0,
                                                      reinterpret_cast<const sockaddr*>(&peer), sizeof peer));
    if (result < 0) cKlog::getLog(kCategory).error("ERROR%d sending to socket", result);
    return result;
}

int cIPinterface::receive(unsigned char* buffer, int size, int /*timeoutMs*/) {
    socklen_t len = sizeof peer;
    sockaddr_in from;
    memset(&from, 0, sizeof from);
    int result = size < 0 ? -1
                          : static_cast<int>(recvfrom(fd, buffer, static_cast<size_t>(size), 0,
                                                      reinterpret_cast<sockaddr*>(&from), &len));
    int err = errno;
    cKlog::getLog(kCategory).debug("%pRX %d\n", static_cast<void*>(this), result);
    if (result >= 0) {
        // The sender becomes the peer, so a reply goes back to it.
        if (len >= sizeof from && from.sin_family == AF_INET) peer = from;
        return result;
    }
    if (err == EAGAIN || err == EWOULDBLOCK) {
        cKlog::getLog(kCategory).debug("cIPinterface: Receive timed out");
    } else if (err == EINTR) {
        cKlog::getLog(kCategory).debug("cIPinterface: Interrupted system call");
    } else {
        cKlog::getLog(kCategory).error("ERROR%d reading from socket", err);
    }
    // The caller tells a refused port (ECONNREFUSED) from a time-out.
    errno = err;
    return -1;
}

uint16_t cIPinterface::localPort() const {
    sockaddr_in local;
    socklen_t len = sizeof local;
    if (fd == 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohs(local.sin_port);
}
