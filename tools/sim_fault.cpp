// sim_fault.cpp -- sending an answer the way the fault mode wants it.
#include "tools/sim_fault.h"

#include <vector>

#include "keyclient/vocabulary.h"
#include "platform/kmsg/kmsg.h"
#include "tools/sim_stop.h"

namespace {

constexpr int kFloodReplies = 10000;
// The flood goes out in bursts, with a pause after each one, so that a
// client that reads more slowly than we send does not lose datagrams in its
// socket's receive queue (about 270 of these fit the default 208 KiB). A
// client that writes each reply out at once and shares two busy cores lost
// some with bursts of 50: with 20, it may stall for about 100 ms.
constexpr int kFloodBurst = 20;
constexpr long kFloodPauseMs = 10;
constexpr size_t kOversize = 2000;

// A reply head that announces 65535 tags, followed by plain text.
const Datagram kGarbage("\x00\xFF\xFFnot a message", 16);

Datagram wrongType() {
    KMsg msg(MSG_REQUEST);
    msg.addTag(KTagFactory::createKTag(TAG_PROGRESS, 50));
    msg.addTag(KTagFactory::createString(TAG_RESULT, "Reply of the wrong type"));
    msg.addTag(KTagFactory::createString(TAG_DESC, "green"));
    return serialise(msg);
}

// A well-formed reply, larger than the client's receive buffer.
Datagram oversize() {
    const size_t overhead = 3 + 4 + 4 + 5;  // message head, two tag heads, "green"
    KMsg msg(MSG_REPLY);
    msg.addTag(KTagFactory::createString(TAG_RESULT, longText("Oversize", kOversize - overhead).c_str()));
    msg.addTag(KTagFactory::createString(TAG_DESC, "green"));
    return serialise(msg);
}

// A stop asked for in the middle still lets every reply go, the final one
// included: only the waits are cut short.
void sendAll(Sender& out, const std::vector<Datagram>& replies, const Options& opt) {
    for (const Datagram& d : replies) {
        if (opt.delayMs > 0) sleepMs(opt.delayMs);
        out.send(d);
    }
}

// The flood's progress replies; returns how many were sent before a stop.
int flood(Sender& out) {
    const Datagram half = progressReply(50);
    int i = 0;
    for (; i < kFloodReplies && !stopRequested(); ++i) {
        out.send(half);
        if ((i + 1) % kFloodBurst == 0) sleepMs(kFloodPauseMs);
    }
    return i;
}

std::string instead(const char* what, const Answer& a) {
    return std::string(what) + " (the answer was: " + a.outcome + ")";
}

}  // namespace

std::string deliver(Sender& out, const Answer& a, const Options& opt) {
    std::vector<Datagram> replies;
    std::string said = a.outcome;
    switch (opt.fault) {
    case Fault::NONE:
    case Fault::MANY_LOCKS:
    case Fault::DIE: replies = a.replies; break;  // DIE is handled before the answer is made
    case Fault::LONG_TEXT:
        replies = a.replies;
        said += ", with long texts";
        break;
    case Fault::CONTROLS:
        replies = a.replies;
        said += ", with terminal controls";
        break;
    case Fault::OTHER_PORT:
        replies = a.replies;
        said = "sent from port " + std::to_string(out.otherPort()) + ": " + a.outcome;
        break;
    case Fault::SILENT: said = instead("sent nothing", a); break;
    case Fault::GARBAGE:
        replies.push_back(kGarbage);
        said = instead("sent 16 bytes that are not a message", a);
        break;
    case Fault::WRONG_TYPE:
        replies.push_back(wrongType());
        said = instead("sent a message of the request type", a);
        break;
    case Fault::OVERSIZE:
        replies.push_back(oversize());
        said = instead(("sent one datagram of " + std::to_string(replies.back().size()) + " bytes").c_str(), a);
        break;
    case Fault::EMPTY:
        for (const Datagram& d : a.replies) {
            replies.push_back(Datagram());
            replies.push_back(d);
        }
        said = "an empty datagram before each of " + std::to_string(a.replies.size()) + " replies: " + a.outcome;
        break;
    case Fault::FLOOD: {
        const int n = flood(out);
        if (!a.replies.empty()) replies.push_back(a.replies.back());
        said = std::to_string(n) + " progress replies of 50%, then the final reply: " + a.outcome;
        break;
    }
    }
    const int before = out.sent() + out.failed();
    sendAll(out, replies, opt);
    const int sent = out.sent() + out.failed() - before;
    if (sent < static_cast<int>(replies.size())) {
        said += " (stopped after " + std::to_string(sent) + " of " + std::to_string(replies.size()) + " datagrams)";
    }
    return said;
}
