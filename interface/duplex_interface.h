// duplex_interface.h -- the abstract two-way datagram channel.
#ifndef INTERFACE_DUPLEX_INTERFACE_H
#define INTERFACE_DUPLEX_INTERFACE_H

namespace interface {

// The key client talks through this seam: the UDP endpoint in keycmd, a
// scripted fake channel in the tests.
class duplexInterface {
public:
    // Sends length bytes as one datagram. Returns the bytes sent, or -1.
    virtual int send(const unsigned char* data, int length) = 0;
    // Waits for one datagram and stores up to size bytes of it. Returns the
    // bytes received (0 for an empty datagram), or -1 with errno set
    // (EAGAIN for a time-out, ECONNREFUSED when nothing listens at the peer).
    virtual int receive(unsigned char* buffer, int size, int timeoutMs) = 0;
    virtual ~duplexInterface() {}
};

}  // namespace interface

#endif
