// ip_interface.h -- the UDP/IPv4 datagram endpoint.
#ifndef INTERFACE_IP_INTERFACE_H
#define INTERFACE_IP_INTERFACE_H

#include <netinet/in.h>

#include <cstdint>

#include "interface/duplex_interface.h"
#include "interface/exceptions.h"

// Both constructors either throw one of the interface:: exceptions, leaving
// no socket open, or yield an endpoint with 3-second send and receive
// time-outs; a client's receive queue also holds the replies of a whole
// request (at least 256 KiB where the system allows it). After each
// datagram received, peer holds its sender, so a later send() answers
// whoever sent last.
class cIPinterface : public interface::duplexInterface {
public:
    // Client: a socket connected to host:port (port in host byte order).
    cIPinterface(const char* host, uint16_t port);
    // Server: a socket bound to port on every local address.
    explicit cIPinterface(uint16_t port);
    // Server: a socket bound to port on one local address (network order).
    cIPinterface(uint16_t port, const in_addr& address);
    ~cIPinterface() override;

    cIPinterface(const cIPinterface&) = delete;
    cIPinterface& operator=(const cIPinterface&) = delete;

    int send(const unsigned char* data, int length) override;
    // The time-out argument is not used: the socket's own time-out bounds the wait.
    int receive(unsigned char* buffer, int size, int timeoutMs) override;

    // The sender of the last datagram received (or the client's daemon).
    const sockaddr_in& peerAddress() const { return peer; }
    // The local port the socket is bound to, in host byte order (0 if none).
    uint16_t localPort() const;

private:
    int fd;  // 0: no socket
    sockaddr_in peer;
};

#endif
