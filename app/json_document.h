// json_document.h -- keycmd's JSON documents (KEYCMD_OUTPUT=json).
//
// Each run writes one document on one line of standard output, so the runs
// of a fleet concatenate into JSON Lines. Three kinds, each with its schema
// (share/*.schema.json, installed in /usr/share/keycmd/):
//   "listing"  the s command: the records in the listing's order
//   "request"  open, close, tx and q: the outcome, the daemon's result and
//              the key details
//   "usage"    no command word, or one that is none
// Every document starts with "format_version" [major, minor], "document"
// and "command", and ends with "messages" (severity and text of each error
// or warning of the run) and "exit_status". A member's type never changes;
// a new member is a minor step, any other change a major one.
#ifndef APP_JSON_DOCUMENT_H
#define APP_JSON_DOCUMENT_H

#include <string>
#include <vector>

#include "console/json_writer.h"

class cTransaction;

constexpr int JSON_FORMAT_MAJOR = 1;
constexpr int JSON_FORMAT_MINOR = 0;

class cJsonDocument {
public:
    // Writes the head: format_version, document and command (null when
    // there is none).
    cJsonDocument(FILE* out, const char* document, const char* command);

    cJsonWriter& writer() { return json; }
    // A message of the run, written at the end: severity "error",
    // "warning" or "info".
    void message(const char* severity, const std::string& text);
    // Writes the messages and the exit status, and ends the document.
    void finish(int exitStatus);

private:
    struct Message {
        const char* severity;
        std::string text;
    };

    cJsonWriter json;
    std::vector<Message> messages;
};

// One record of the listing, as an element of its "records" array.
void writeRecord(cJsonWriter& json, int number, const cTransaction& record);

#endif
