// sender.h -- where keyd-sim's replies to one request go out: back
// through the server endpoint, or, for the other-port fault, from a second
// endpoint on another local port.
#ifndef TOOLS_KEYD_SIM_SENDER_H
#define TOOLS_KEYD_SIM_SENDER_H

#include <cstdint>
#include <memory>

#include "interface/ip_interface.h"
#include "tools/keyd-sim/reply.h"

class Sender {
public:
    // server holds the request's sender as its peer. With otherPort, a client
    // endpoint connected to that peer is made; when it cannot be, the replies
    // go through the server, after a message on standard error.
    Sender(cIPinterface& server, bool otherPort);

    void send(const Datagram& d);

    int sent() const { return sentCount; }
    int failed() const { return failedCount; }
    int lastError() const { return error; }
    // The second endpoint's port, 0 when the replies go through the server.
    uint16_t otherPort() const { return other ? other->localPort() : 0; }
    // The client that the replies go to.
    const sockaddr_in& peer() const { return server.peerAddress(); }

private:
    cIPinterface& server;
    std::unique_ptr<cIPinterface> other;
    int sentCount = 0;
    int failedCount = 0;
    int error = 0;
};

#endif
