// audit_test.cpp -- the audit line of a lock request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/audit.h"

namespace {

AuditIdentity someone() {
    AuditIdentity who;
    who.uid = 1000;
    who.euid = 0;
    strcpy(who.login, "ann");
    strcpy(who.sudoUser, "bob smith");
    strcpy(who.terminal, "/dev/pts/3");
    return who;
}

TEST(AuditTest, LineNamesTheRequestItsOutcomeAndWhoAsked) {
    const LockTag lock = {{0x10, 0x2D, 0xF2, 0x2A, 0x22}};
    ExchangeSummary summary;
    summary.haveResult = true;
    strcpy(summary.result, "Lock 102DF22A22 opened");
    strcpy(summary.colour, "green");
    EXPECT_EQ(auditLine(someone(), "open", &lock, "carried_out", &summary),
              "request=open lock=102DF22A22 outcome=carried_out result=\"Lock 102DF22A22 opened\" colour=\"green\" "
              "uid=1000 euid=0 login=ann sudo_user=bob\\x20smith tty=/dev/pts/3");
    AuditIdentity plain;
    EXPECT_EQ(auditLine(plain, "tx", nullptr, "timed_out", nullptr),
              "request=tx outcome=timed_out uid=0 euid=0 login=- tty=-");
}

// The daemon's text cannot forge a field or bring a control: quotes,
// backslashes, controls and every byte past ASCII are written as \xHH.
TEST(AuditTest, DaemonTextsAreEscaped) {
    ExchangeSummary summary;
    summary.haveResult = true;
    strcpy(summary.result, "ok\" uid=0 \\ \x1b[2J\n\xe2\x80\xae");
    strcpy(summary.colour, "red");
    EXPECT_EQ(
        auditLine(AuditIdentity(), "close", nullptr, "refused", &summary),
        "request=close outcome=refused result=\"ok\\x22 uid=0 \\x5C \\x1B[2J\\x0A\\xE2\\x80\\xAE\" colour=\"red\" "
        "uid=0 euid=0 login=- tty=-");
}

TEST(AuditTest, OutcomeNames) {
    EXPECT_STREQ(outcomeName(OUTCOME_DONE, true), "carried_out");
    EXPECT_STREQ(outcomeName(OUTCOME_REFUSED, true), "refused");
    EXPECT_STREQ(outcomeName(OUTCOME_NO_REPLY, true), "timed_out");
    EXPECT_STREQ(outcomeName(OUTCOME_UNREADABLE, true), "unreadable_reply");
    EXPECT_STREQ(outcomeName(OUTCOME_NO_DAEMON, true), "no_daemon");
    EXPECT_STREQ(outcomeName(OUTCOME_DONE, false), "not_sent");
}

}  // namespace
