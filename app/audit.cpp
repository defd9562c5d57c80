// audit.cpp -- one system log line for every lock request.
#include "app/audit.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vocabulary/lock_tag.h"

namespace {

void copyText(char* to, size_t size, const char* from) { snprintf(to, size, "%s", from); }

// The text with every byte outside printable ASCII, and each quote and
// backslash (and blank, unless it stands in quotes), as \xHH: the line
// then holds no control and reads the same on every viewer.
std::string escaped(const char* text, bool quoted) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const unsigned char b = *p;
        const bool plain = b > 0x20 && b < 0x7F && b != '"' && b != '\\';
        if (plain || (quoted && b == ' ')) {
            out += static_cast<char>(b);
            continue;
        }
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace

AuditIdentity auditIdentity() {
    AuditIdentity who;
    who.uid = static_cast<unsigned>(getuid());
    who.euid = static_cast<unsigned>(geteuid());
    char name[64];
    if (getlogin_r(name, sizeof name) == 0 && name[0] != '\0') copyText(who.login, sizeof who.login, name);
    if (const char* sudo = getenv("SUDO_USER")) copyText(who.sudoUser, sizeof who.sudoUser, sudo);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        char tty[64];
        if (ttyname_r(fd, tty, sizeof tty) == 0) {
            copyText(who.terminal, sizeof who.terminal, tty);
            break;
        }
    }
    return who;
}

const char* outcomeName(RequestOutcome outcome, bool sent) {
    if (!sent) return "not_sent";
    switch (outcome) {
    case OUTCOME_DONE: return "carried_out";
    case OUTCOME_REFUSED: return "refused";
    case OUTCOME_NO_REPLY: return "timed_out";
    case OUTCOME_UNREADABLE: return "unreadable_reply";
    case OUTCOME_NO_DAEMON: return "no_daemon";
    }
    return "unreadable_reply";
}

std::string auditLine(const AuditIdentity& who, const char* command, const LockTag* lock, const char* outcome,
                      const ExchangeSummary* summary) {
    std::string line = "request=";
    line += command;
    if (lock) {
        char tag[LOCKTAG_TEXT_SIZE];
        lockTagText(*lock, tag);
        line += " lock=";
        line += tag;
    }
    line += " outcome=";
    line += outcome;
    if (summary && summary->haveResult) {
        line += " result=\"" + escaped(summary->result, true) + "\"";
        line += " colour=\"" + escaped(summary->colour, true) + "\"";
    }
    char ids[64];
    snprintf(ids, sizeof ids, " uid=%u euid=%u", who.uid, who.euid);
    line += ids;
    line += " login=" + escaped(who.login, false);
    if (who.sudoUser[0] != '\0') line += " sudo_user=" + escaped(who.sudoUser, false);
    line += " tty=" + escaped(who.terminal, false);
    return line;
}

void auditRequest(const AuditIdentity& who, const char* command, const LockTag* lock, RequestOutcome outcome, bool sent,
                  const ExchangeSummary* summary) {
    const std::string line = auditLine(who, command, lock, outcomeName(outcome, sent), summary);
    const int severity = sent && outcome == OUTCOME_DONE ? LOG_NOTICE : LOG_WARNING;
    // The facility goes with each line: a facility of 0 leaves the one that
    // the logging library set for its own lines as it was.
    openlog("keycmd", LOG_PID, 0);
    syslog(LOG_AUTHPRIV | severity, "%s", line.c_str());
}
