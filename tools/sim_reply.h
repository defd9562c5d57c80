// sim_reply.h -- the reply datagrams that keyd-sim sends.
#ifndef TOOLS_SIM_REPLY_H
#define TOOLS_SIM_REPLY_H

#include <cstddef>
#include <string>

class KMsg;

// One serialised datagram; empty when a message could not be serialised.
typedef std::string Datagram;

Datagram serialise(KMsg& msg);
Datagram progressReply(int percent);
// A final reply: the result text and its colour ("green", "red").
Datagram finalReply(const std::string& result, const char* colour);

// text followed by a space and the digits 0123456789 over and over, up to
// length characters.
std::string longText(const std::string& text, size_t length);

#endif
