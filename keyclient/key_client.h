// key_client.h -- the client side of the request/reply exchange with the key
// daemon, and the console rendering of its replies.
#ifndef KEYCLIENT_KEY_CLIENT_H
#define KEYCLIENT_KEY_CLIENT_H

#include "interface/duplex_interface.h"
#include "keyclient/vocabulary.h"

class KMsg;

// How the last exchange ended, for a caller that reports it (keycmd's exit
// status on request). A result that the daemon marks red is a refusal; any
// other result, and the key details, are a success.
enum RequestOutcome {
    OUTCOME_DONE,
    OUTCOME_REFUSED,
    OUTCOME_NO_REPLY,
    OUTCOME_UNREADABLE,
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

    static void showProgress(int percent);
    // The process-wide "last console line is a bar below 100" flag.
    static bool progressShown();
    static void resetProgress();

private:
    int sendMarker(unsigned char marker, const LockTag* lockTag);

    interface::duplexInterface* channel;
    RequestOutcome lastOutcome = OUTCOME_NO_REPLY;
};

#endif
