// key_client.h -- the client side of the request/reply exchange with the key
// daemon, and the console rendering of its replies.
#ifndef KEYCLIENT_KEY_CLIENT_H
#define KEYCLIENT_KEY_CLIENT_H

#include <cstdint>

#include "interface/duplex_interface.h"
#include "vocabulary/vocabulary.h"

class KMsg;

// How the last exchange ended, for a caller that reports it (keycmd's exit
// status on request). A result that the daemon marks red is a refusal; any
// other result, and the key details, are a success.
enum RequestOutcome {
    OUTCOME_DONE,
    OUTCOME_REFUSED,
    OUTCOME_NO_REPLY,
    OUTCOME_UNREADABLE,
    // The kernel said at once that nothing listens on the daemon's port
    // (ECONNREFUSED); only when the client stops on it (stopWhenRefused).
    OUTCOME_NO_DAEMON,
};

constexpr int KEY_MAX_LOCKS = 10;

// The key details of a reply, as the daemon sent them.
struct KeyDetails {
    uint32_t serial = 0;
    char keyName[32] = "";
    char server[128] = "";
    uint16_t port = 0;
    uint32_t txCount = 0;
    LockTag locks[KEY_MAX_LOCKS] = {};
    uint8_t lockCount = 0;
};

// What the last exchange showed, for a caller that reports it in another
// form than the console's (keycmd's JSON). The texts are the daemon's own
// bytes, without the console's replacements.
struct ExchangeSummary {
    int progress = -1;  // the last percentage shown; -1: none
    bool haveResult = false;
    char result[128] = "";
    char colour[128] = "";
    bool haveDetails = false;
    KeyDetails details;
};

class cKeyClient {
public:
    // The client only points to the channel: it neither closes nor deletes it.
    explicit cKeyClient(interface::duplexInterface* channel) : channel(channel) {}
    virtual ~cKeyClient() {}

    int requestInfo();
    int openLock(const LockTag& lockTag);
    int closeLock(const LockTag& lockTag);
    int transferEvents();

    // Sends the request once and renders replies until one ends the exchange.
    // 1: a datagram ended it; 0: timed out.
    int exchange(KMsg& request);
    // Renders one reply. 0: nothing more to wait for; 1: more replies expected.
    int handleReply(KMsg* reply);
    int onMessage(KMsg* message);

    // The outcome of the last exchange; OUTCOME_NO_REPLY before the first.
    RequestOutcome outcome() const { return lastOutcome; }
    // What the last exchange showed.
    const ExchangeSummary& summary() const { return lastSummary; }

    // Off: replies are only summed up, nothing reaches standard output.
    void setConsole(bool on) { console = on; }
    // On: a receive that fails with ECONNREFUSED ends the exchange at once
    // as OUTCOME_NO_DAEMON; off, it is one more failed receive.
    void setStopWhenRefused(bool on) { stopWhenRefused = on; }

    static void showProgress(int percent);
    // The process-wide "last console line is a bar below 100" flag.
    static bool progressShown();
    static void resetProgress();

private:
    int sendMarker(unsigned char marker, const LockTag* lockTag);

    void progress(int percent);

    interface::duplexInterface* channel;
    RequestOutcome lastOutcome = OUTCOME_NO_REPLY;
    ExchangeSummary lastSummary;
    bool console = true;
    bool stopWhenRefused = false;
};

#endif
