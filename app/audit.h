// audit.h -- the system log's record of every lock request keycmd makes.
//
// keycmd runs as root and opens locks: each open, close and tx leaves one
// line in the system log, written by keycmd itself through syslog(3)
// (ident "keycmd" with its process number, facility authpriv, as tools that
// grant access log), whatever the logging configuration and whichever
// logging library is installed. A failure to log changes nothing else.
#ifndef APP_AUDIT_H
#define APP_AUDIT_H

#include <string>

#include "keyclient/key_client.h"

// Who asks: taken at the start of the run, before anything else is read.
struct AuditIdentity {
    unsigned uid = 0;
    unsigned euid = 0;
    char login[64] = "-";     // the login name, "-" when there is none
    char sudoUser[64] = "";   // SUDO_USER, "" when unset
    char terminal[64] = "-";  // the terminal of standard input, output or error
};

AuditIdentity auditIdentity();

// The outcome of a request as the audit line and keycmd's JSON name it.
// sent is false when the endpoint could not be made: nothing was sent.
const char* outcomeName(RequestOutcome outcome, bool sent);

// The line for a request (command "open", "close" or "tx"; lock null for
// tx): the command, the lock tag, the outcome, the daemon's result text
// and colour when a result came, and who asked. Every byte of a text that
// is not printable ASCII, and every quote and backslash, is written as
// \xHH; so are the blanks of the unquoted fields.
std::string auditLine(const AuditIdentity& who, const char* command, const LockTag* lock, const char* outcome,
                      const ExchangeSummary* summary);

// Sends the line to the system log: notice priority for a request carried
// out, warning for any other outcome.
void auditRequest(const AuditIdentity& who, const char* command, const LockTag* lock, RequestOutcome outcome, bool sent,
                  const ExchangeSummary* summary);

#endif
