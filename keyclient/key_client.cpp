// key_client.cpp -- requests to the key daemon and the rendering of its replies.
#include "keyclient/key_client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/colours.h"
#include "console/console_text.h"
#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "vocabulary/lock_tag.h"
#include "vocabulary/tag_value.h"

namespace {

// True while the last console line is a progress bar below 100 percent.
bool progressLine = false;

constexpr int kFailedReceivesAllowed = 3;  // retries after the first failure
constexpr int kReceiveTimeoutMs = 5000;
const char* const kCategory = "cKeyClient";

// What one reply says; every field starts empty for each reply.
struct ReplySummary {
    KeyDetails key;
    int progress = 0;
    bool final = false;
    char result[128] = "";
    char colour[128] = "";
};

void readTag(KTag* tag, ReplySummary& s) {
    switch (tag->id) {
    case TAG_SERIAL: s.key.serial = replyTag<TAG_SERIAL>(tag)->getValue(); break;
    case TAG_KEYNAME: replyTag<TAG_KEYNAME>(tag)->getValue(s.key.keyName, sizeof s.key.keyName); break;
    case TAG_PROGRESS: s.progress = replyTag<TAG_PROGRESS>(tag)->getValue(); break;
    case TAG_LOCKTAG:
        // The list holds 10 locks; further ones are dropped, and the details
        // block counts the locks it lists.
        if (s.key.lockCount < KEY_MAX_LOCKS) {
            s.key.locks[s.key.lockCount] = lockTagValue(replyTag<TAG_LOCKTAG>(tag));
            ++s.key.lockCount;
        }
        break;
    case TAG_RESULT:
        replyTag<TAG_RESULT>(tag)->getValue(s.result, sizeof s.result);
        s.final = true;
        break;
    case TAG_DESC: replyTag<TAG_DESC>(tag)->getValue(s.colour, sizeof s.colour); break;
    case TAG_TXCOUNT: s.key.txCount = replyTag<TAG_TXCOUNT>(tag)->getValue(); break;
    case TAG_SERVER: replyTag<TAG_SERVER>(tag)->getValue(s.key.server, sizeof s.key.server); break;
    case TAG_PORT: s.key.port = replyTag<TAG_PORT>(tag)->getValue(); break;
    default: break;
    }
}

void printResult(const ReplySummary& s) {
    if (strcmp(s.colour, "green") == 0) {
        printf("%s%s\n %s", colours().green, s.result, colours().reset);
    } else if (strcmp(s.colour, "red") == 0) {
        printf("%s%s\n %s", colours().red, s.result, colours().reset);
    } else {
        printf("%s\n", s.result);
    }
}

void printKeyDetails(const KeyDetails& s) {
    printf("Key %s - Serial 0x%08X\n", s.keyName, s.serial);
    printf(" - Server %s:%04d\n", s.server, s.port);
    printf(" - %u Transactions\n", static_cast<unsigned>(s.txCount));
    printf(" - %d locks connected\n", s.lockCount);
    for (int i = 0; i < s.lockCount; ++i) {
        char text[LOCKTAG_TEXT_SIZE];
        lockTagText(s.locks[i], text);
        printf("    %s\n", text);
    }
}

// The console shows nothing for a datagram that ends the exchange unread; the
// log says why. A datagram that filled the buffer may have been longer and
// arrived cut.
void logNotAMessage(int length, size_t capacity) {
    log4cpp::Category& log = cKlog::getLog(kCategory);
    if (static_cast<size_t>(length) >= capacity) {
        log.error("Unreadable reply: not a message (%d bytes or more, perhaps cut)", length);
    } else {
        log.error("Unreadable reply: not a message (%d bytes)", length);
    }
}

}  // namespace

// The markers and the lock are request tags, as the tag table says.
static_assert(tagUsedIn(TAG_SERIAL, IN_REQUEST) && tagUsedIn(TAG_OPEN, IN_REQUEST) &&
                  tagUsedIn(TAG_CLOSE, IN_REQUEST) && tagUsedIn(TAG_START, IN_REQUEST) &&
                  tagUsedIn(TAG_LOCKTAG, IN_REQUEST),
              "a request tag that the tag table does not list for requests");

int cKeyClient::sendMarker(unsigned char marker, const LockTag* lockTag) {
    KMsg request(MSG_REQUEST);
    request.addTag(KTagFactory::createKTag(marker, 0));
    if (lockTag) {
        LockTag copy = *lockTag;
        request.addTag(KTagFactory::createKTag(TAG_LOCKTAG, copy.bytes, 5));
    }
    return exchange(request);
}

int cKeyClient::requestInfo() { return sendMarker(TAG_SERIAL, nullptr); }
int cKeyClient::openLock(const LockTag& lockTag) { return sendMarker(TAG_OPEN, &lockTag); }
int cKeyClient::closeLock(const LockTag& lockTag) { return sendMarker(TAG_CLOSE, &lockTag); }
int cKeyClient::transferEvents() { return sendMarker(TAG_START, nullptr); }

// The request goes out once. Every failed receive (time-out, error, empty
// datagram) uses up one retry over the whole exchange; replies in between do
// not give retries back.
int cKeyClient::exchange(KMsg& request) {
    unsigned char buffer[MSG_BUFFER_SIZE];
    unsigned short length = request.getMsg(buffer, sizeof buffer);
    if (length != 0) channel->send(buffer, length);
    lastOutcome = OUTCOME_NO_REPLY;
    lastSummary = ExchangeSummary();
    int retriesLeft = kFailedReceivesAllowed;
    for (;;) {
        // What is shown so far goes out before each wait: a pipe or a file
        // keeps it when a signal ends the run mid-exchange.
        fflush(stdout);
        errno = 0;
        int received = channel->receive(buffer, sizeof buffer, kReceiveTimeoutMs);
        if (received < 0 && errno == ECONNREFUSED && stopWhenRefused) {
            // The kernel knows at once that nothing listens: no reply can come.
            lastOutcome = OUTCOME_NO_DAEMON;
            return 0;
        }
        if (received <= 0) {
            if (retriesLeft == 0) {
                if (console) printf("%sUDP timed out...\n %s", colours().red, colours().reset);
                return 0;
            }
            --retriesLeft;
            continue;
        }
        if (received > static_cast<int>(sizeof buffer)) received = sizeof buffer;
        KMsg* reply = KMsg::parseMsg(buffer, static_cast<unsigned short>(received));
        if (reply == nullptr) {
            logNotAMessage(received, sizeof buffer);
            lastOutcome = OUTCOME_UNREADABLE;
            return 1;
        }
        int more = 0;
        if (reply->type == MSG_REPLY) {
            more = handleReply(reply);
        } else {
            cKlog::getLog(kCategory).error("Unreadable reply: message type %u, not a reply",
                                           static_cast<unsigned>(reply->type));
            lastOutcome = OUTCOME_UNREADABLE;
        }
        delete reply;
        fflush(stdout);
        if (more == 0) return 1;
    }
}

int cKeyClient::handleReply(KMsg* reply) {
    ReplySummary s;
    reply->gotoFirst();
    while (KTag* tag = reply->getTag()) readTag(tag, s);
    if (s.final) {
        lastSummary.haveResult = true;
        memcpy(lastSummary.result, s.result, sizeof s.result);
        memcpy(lastSummary.colour, s.colour, sizeof s.colour);
    }
    if (s.key.server[0] != '\0') {
        lastSummary.haveDetails = true;
        lastSummary.details = s.key;
    }
    // The daemon's texts are data: no terminal controls reach a terminal.
    makeShowable(s.result);
    makeShowable(s.key.keyName);
    makeShowable(s.key.server);
    if (s.progress != 0) progress(s.progress);
    if (s.final) {
        progress(100);
        if (console) printResult(s);
        lastOutcome = strcmp(s.colour, "red") == 0 ? OUTCOME_REFUSED : OUTCOME_DONE;
    }
    if (s.key.server[0] != '\0') {
        if (console) printKeyDetails(s.key);
        if (!s.final) lastOutcome = OUTCOME_DONE;
        return 0;
    }
    return s.final ? 0 : 1;
}

void cKeyClient::progress(int percent) {
    lastSummary.progress = percent;
    if (console) showProgress(percent);
}

int cKeyClient::onMessage(KMsg* message) {
    if (message == nullptr || message->type != MSG_REPLY) return 0;
    return handleReply(message);
}

void cKeyClient::showProgress(int percent) {
    // A cursor movement, not a colour: it stays when colours are off.
    if (progressLine) fputs(kProgressLineUp, stdout);
    if (percent > 0) {
        const int bars = percent / 10 + (percent % 10 != 0);  // started tens
        for (int i = 0; i < bars; ++i) printf("==");
    }
    printf(" %d%%\n", percent);
    progressLine = percent != 100;
}

bool cKeyClient::progressShown() { return progressLine; }
void cKeyClient::resetProgress() { progressLine = false; }
