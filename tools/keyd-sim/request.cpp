// request.cpp -- decoding keycmd's requests.
#include "tools/keyd-sim/request.h"

#include "platform/kmsg/kmsg.h"
#include "vocabulary/lock_tag.h"
#include "vocabulary/tag_value.h"

namespace {

// The markers say what a request asks for; like the lock, the tag table lists
// them for requests.
static_assert(tagUsedIn(TAG_SERIAL, IN_REQUEST) && tagUsedIn(TAG_OPEN, IN_REQUEST) &&
                  tagUsedIn(TAG_CLOSE, IN_REQUEST) && tagUsedIn(TAG_START, IN_REQUEST),
              "a marker that the tag table does not list for requests");

Request::Kind markerKind(unsigned char id) {
    switch (id) {
    case TAG_SERIAL: return Request::INFO;
    case TAG_OPEN: return Request::OPEN;
    case TAG_CLOSE: return Request::CLOSE;
    case TAG_START: return Request::TRANSFER;
    default: return Request::UNKNOWN;
    }
}

void readTags(KMsg& msg, Request& r) {
    msg.gotoFirst();
    while (KTag* tag = msg.getTag()) {
        if (r.kind == Request::UNKNOWN) r.kind = markerKind(tag->id);
        if (tag->id == TAG_LOCKTAG && tag->kind == KIND_BYTES) {
            KTagBytes* bytes = requestTag<TAG_LOCKTAG>(tag);
            if (bytes->length() == sizeof r.lock.bytes) {
                bytes->getValue(r.lock.bytes, sizeof r.lock.bytes);
                r.haveLock = true;
            }
        }
    }
}

void nameRequest(Request& r) {
    switch (r.kind) {
    case Request::INFO: r.name = "q"; break;
    case Request::TRANSFER: r.name = "tx"; break;
    case Request::OPEN:
    case Request::CLOSE:
        if (r.haveLock) {
            char text[LOCKTAG_TEXT_SIZE];
            lockTagText(r.lock, text);
            r.name = (r.kind == Request::OPEN ? "open " : "close ") + std::string(text);
        } else {
            r.name = r.kind == Request::OPEN ? "open without lock" : "close without lock";
            r.kind = Request::UNKNOWN;
        }
        break;
    case Request::UNKNOWN: break;
    }
}

}  // namespace

Request parseRequest(const unsigned char* data, int length) {
    Request r;
    KMsg* msg = KMsg::parseMsg(data, static_cast<unsigned short>(length));
    if (msg == nullptr) {
        r.name = "no message";
        return r;
    }
    if (msg->type == MSG_REQUEST) {
        readTags(*msg, r);
    } else {
        r.name = "message of type " + std::to_string(msg->type);
    }
    delete msg;
    nameRequest(r);
    return r;
}
