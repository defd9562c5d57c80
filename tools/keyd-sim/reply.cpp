// reply.cpp -- building the reply datagrams.
#include "tools/keyd-sim/reply.h"

#include <cstdio>

#include "platform/kmsg/kmsg.h"
#include "vocabulary/tag_value.h"
#include "vocabulary/vocabulary.h"

Datagram toDatagram(KMsg& msg) {
    unsigned char buffer[4096];
    unsigned short length = msg.getMsg(buffer, sizeof buffer);
    if (length == 0) fprintf(stderr, "keyd-sim: a reply could not be serialised\n");
    return Datagram(reinterpret_cast<const char*>(buffer), length);
}

Datagram progressReply(int percent) {
    KMsg reply(MSG_REPLY);
    reply.addTag(newTag<TAG_PROGRESS, IN_REPLY>(static_cast<unsigned char>(percent)));
    return toDatagram(reply);
}

Datagram finalReply(const std::string& result, const char* colour) {
    KMsg reply(MSG_REPLY);
    reply.addTag(newTag<TAG_RESULT, IN_REPLY>(result.c_str()));
    reply.addTag(newTag<TAG_DESC, IN_REPLY>(colour));
    return toDatagram(reply);
}

Datagram keepAliveReply() {
    KMsg reply(MSG_REPLY);
    return toDatagram(reply);
}

std::string longText(const std::string& text, size_t length) {
    std::string s = text + ' ';
    for (size_t i = 0; s.size() < length; ++i) s += static_cast<char>('0' + i % 10);
    s.resize(length);
    return s;
}
