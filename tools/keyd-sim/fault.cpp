// fault.cpp -- sending an answer the way the fault mode wants it.
#include "tools/keyd-sim/fault.h"

#include "platform/kmsg/kmsg.h"
#include "tools/keyd-sim/peer_queue.h"
#include "tools/keyd-sim/stop.h"
#include "vocabulary/tag_value.h"
#include "vocabulary/vocabulary.h"

namespace {

constexpr int kFloodReplies = 10000;
// The flood goes out in bursts. Before the next one the simulator waits
// until the client has read all but about one burst of what came before, so
// that a client that reads more slowly than we send (a busy machine,
// valgrind, a slow console) loses no datagram in its socket's receive queue
// (about 250 of these fit a default of 208 KiB, 310 keycmd's 256 KiB).
// Where that queue cannot be seen, a fixed pause follows each burst; a
// client that reads nothing for about 10 s is not waited for any longer.
constexpr int kFloodBurst = 20;
constexpr long kFloodQueueBytes = 16384;
constexpr long kFloodPauseMs = 10;
constexpr int kFloodWaitPolls = 10000;  // of 1 ms each
constexpr size_t kOversize = 2000;

// A reply head that announces 65535 tags, followed by plain text.
const Datagram kGarbage("\x00\xFF\xFFnot a message", 16);

Datagram wrongType() {
    KMsg msg(MSG_REQUEST);
    msg.addTag(newTag<TAG_PROGRESS, IN_REPLY>(static_cast<unsigned char>(50)));
    msg.addTag(newTag<TAG_RESULT, IN_REPLY>("Reply of the wrong type"));
    msg.addTag(newTag<TAG_DESC, IN_REPLY>("green"));
    return toDatagram(msg);
}

// A well-formed reply, larger than the client's receive buffer.
Datagram oversize() {
    const size_t overhead = 3 + 4 + 4 + 5;  // message head, two tag heads, "green"
    KMsg msg(MSG_REPLY);
    msg.addTag(newTag<TAG_RESULT, IN_REPLY>(longText("Oversize", kOversize - overhead).c_str()));
    msg.addTag(newTag<TAG_DESC, IN_REPLY>("green"));
    return toDatagram(msg);
}

// Waits until the client has read enough of the flood for the next burst.
void waitForReader(const Sender& out) {
    for (int i = 0; i < kFloodWaitPolls && !stopRequested(); ++i) {
        const long queued = peerQueueBytes(out.peer());
        if (queued < 0) {
            sleepMs(kFloodPauseMs);
            return;
        }
        if (queued <= kFloodQueueBytes) return;
        sleepMs(1);
    }
}

// The flood's progress replies; returns how many were sent before a stop.
int flood(Sender& out) {
    const Datagram half = progressReply(50);
    int i = 0;
    for (; i < kFloodReplies && !stopRequested(); ++i) {
        if (i % kFloodBurst == 0 && i > 0) waitForReader(out);
        out.send(half);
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

void Delivery::keepAlive() {
    if (passesAnswer()) out.send(keepAliveReply());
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
