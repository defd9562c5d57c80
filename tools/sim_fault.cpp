// sim_fault.cpp -- sending an answer the way the fault mode wants it.
#include "tools/sim_fault.h"

#include "keyclient/vocabulary.h"
#include "platform/kmsg/kmsg.h"
#include "tools/sim_stop.h"

namespace {

constexpr int kFloodReplies = 10000;
// The flood goes out in bursts, with a pause after each one, so that a
// client that reads more slowly than we send does not lose datagrams in its
// socket's receive queue (about 250 of these fit a default of 208 KiB, 310
// keycmd's 256 KiB). A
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

std::string instead(const char* what, const std::string& outcome) {
    return std::string(what) + " (the answer was: " + outcome + ")";
}

}  // namespace

// A stop asked for in the middle still lets every reply go, the final one
// included: only the waits are cut short.
void Delivery::send(const Datagram& d) {
    if (opt.delayMs > 0) sleepMs(opt.delayMs);
    out.send(d);
}

bool Delivery::passesAnswer() const {
    switch (opt.fault) {
    case Fault::NONE:
    case Fault::MANY_LOCKS:
    case Fault::DIE:  // handled before the answer is made
    case Fault::LONG_TEXT:
    case Fault::CONTROLS:
    case Fault::OTHER_PORT:
    case Fault::EMPTY: return true;
    default: return false;
    }
}

void Delivery::reply(const Datagram& d) {
    ++answered;
    if (!passesAnswer()) {
        last = d;
        return;
    }
    if (opt.fault == Fault::EMPTY) send(Datagram());
    send(d);
}

std::string Delivery::finish(const std::string& outcome) {
    switch (opt.fault) {
    case Fault::NONE:
    case Fault::MANY_LOCKS:
    case Fault::DIE: return outcome;
    case Fault::LONG_TEXT: return outcome + ", with long texts";
    case Fault::CONTROLS: return outcome + ", with terminal controls";
    case Fault::OTHER_PORT: return "sent from port " + std::to_string(out.otherPort()) + ": " + outcome;
    case Fault::EMPTY: return "an empty datagram before each of " + std::to_string(answered) + " replies: " + outcome;
    case Fault::SILENT: return instead("sent nothing", outcome);
    case Fault::GARBAGE: send(kGarbage); return instead("sent 16 bytes that are not a message", outcome);
    case Fault::WRONG_TYPE: send(wrongType()); return instead("sent a message of the request type", outcome);
    case Fault::OVERSIZE: {
        const Datagram big = oversize();
        send(big);
        return instead(("sent one datagram of " + std::to_string(big.size()) + " bytes").c_str(), outcome);
    }
    case Fault::FLOOD: {
        const int n = flood(out);
        if (answered > 0) send(last);
        return std::to_string(n) + " progress replies of 50%, then the final reply: " + outcome;
    }
    }
    return outcome;
}
