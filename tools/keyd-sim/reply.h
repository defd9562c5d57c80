// reply.h -- the reply datagrams that keyd-sim sends.
#ifndef TOOLS_KEYD_SIM_REPLY_H
#define TOOLS_KEYD_SIM_REPLY_H

#include <cstddef>
#include <string>

class KMsg;

// One serialised datagram; empty when a message could not be serialised.
typedef std::string Datagram;

Datagram toDatagram(KMsg& msg);
Datagram progressReply(int percent);
// A final reply: the result text and its colour ("green", "red").
Datagram finalReply(const std::string& result, const char* colour);
// A reply without a tag: a client shows nothing for it and goes on waiting
// for the rest of the answer.
Datagram keepAliveReply();

// Where an answer puts each of its replies as soon as it is decided, so
// that a transfer's progress goes out while the records are stored.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void reply(const Datagram& d) = 0;
    // Tells the client that the answer goes on, while a long step sends
    // nothing (keep_alive.h); shows nothing. Called from another thread
    // than reply(), never at the same time.
    virtual void keepAlive() = 0;
};

// text followed by a space and the digits 0123456789 over and over, up to
// length characters.
std::string longText(const std::string& text, size_t length);

#endif
