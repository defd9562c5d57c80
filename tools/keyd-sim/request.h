// request.h -- what a datagram that keyd-sim received asks for.
#ifndef TOOLS_KEYD_SIM_REQUEST_H
#define TOOLS_KEYD_SIM_REQUEST_H

#include <string>

#include "vocabulary/vocabulary.h"

struct Request {
    enum Kind { UNKNOWN, INFO, OPEN, CLOSE, TRANSFER } kind = UNKNOWN;
    bool haveLock = false;
    LockTag lock = {{0, 0, 0, 0, 0}};
    std::string name = "unknown";  // for the log line
};

// A request is a MSG_REQUEST whose first marker tag says what it asks for;
// open and close also need a 5-byte TAG_LOCKTAG.
Request parseRequest(const unsigned char* data, int length);

#endif
