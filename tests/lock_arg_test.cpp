// lock_arg_test.cpp -- the lock tag argument conversion.
#include <gtest/gtest.h>

#include <string>

#include "app/lock_arg.h"

namespace {

std::string text(const LockTag& tag) {
    char t[LOCKTAG_TEXT_SIZE];
    lockTagText(tag, t);
    return t;
}

TEST(LockArg, ConvertsLikeStrtollAndKeepsLow40Bits) {
    const struct {
        const char* arg;
        const char* tag;
    } cases[] = {
        {"102DF22A22", "102DF22A22"},
        {"102df22a22", "102DF22A22"},
        {"0x22", "0000000022"},
        {"0X22", "0000000022"},
        {"1234567890AB", "34567890AB"},
        {"-1", "FFFFFFFFFF"},
        {"+22", "0000000022"},
        {"  \t22", "0000000022"},
        {"22zz", "0000000022"},
        {"zz", "0000000000"},
        {"", "0000000000"},
        {"0x", "0000000000"},
        {"- 1", "0000000000"},
        {"7FFFFFFFFFFFFFFF", "FFFFFFFFFF"},
        {"10000000000000000", "FFFFFFFFFF"},   // saturates at the largest value
        {"-10000000000000000", "0000000000"},  // and at the smallest: 0x8000000000000000
        {"-8000000001", "7FFFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(text(lockTagFromArg(c.arg)), c.tag);
    }
    EXPECT_EQ(text(lockTagFromArg(std::string(1000, 'F').c_str())), "FFFFFFFFFF");
}

TEST(LockTagText, UpperCaseWithLeadingZeros) {
    EXPECT_EQ(text(LockTag{{0x10, 0x2D, 0xF2, 0x2A, 0x22}}), "102DF22A22");
    EXPECT_EQ(text(LockTag{{0x00, 0x0A, 0x00, 0x0B, 0x0C}}), "000A000B0C");
}

}  // namespace
