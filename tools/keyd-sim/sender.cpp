// sender.cpp -- the reply path of one request.
#include "tools/keyd-sim/sender.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

Sender::Sender(cIPinterface& serverEndpoint, bool otherPort) : server(serverEndpoint) {
    if (!otherPort) return;
    const sockaddr_in& peer = server.peerAddress();
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    const char* why = nullptr;
    errno = 0;
    try {
        other.reset(new cIPinterface(address, ntohs(peer.sin_port)));
    } catch (const interface::OpenException& e) {
        why = e.text;
    } catch (const interface::HostLookupException& e) {
        why = e.text;
    } catch (const interface::ConnectException& e) {
        why = e.text;
    }
    if (why != nullptr) {
        const int err = errno;
        fprintf(stderr, "keyd-sim: no second socket: %s%s%s\n", why, err ? ": " : "", err ? strerror(err) : "");
    }
}

void Sender::send(const Datagram& d) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(d.data());
    cIPinterface& endpoint = other ? *other : server;
    errno = 0;
    if (endpoint.send(data, static_cast<int>(d.size())) < 0) {
        error = errno;
        ++failedCount;
    } else {
        ++sentCount;
    }
}
