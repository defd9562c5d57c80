// lock_arg_test.cpp -- the lock tag argument conversion.
#include <gtest/gtest.h>

#include "app/lock_arg.h"
#include "tests/test_support.h"
#include "vocabulary/lock_tag.h"

namespace {

TEST(LockArg, ConvertsLikeStrtollAndKeepsLow40Bits) {
    // A tag has 5 bytes, shown as 10 hex digits. The 12 digits 1234567890AB therefore lose their
    // top two, 12. A negative value wraps: 0x10000000000 - 0x8000000001 leaves 7FFFFFFFFF.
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
        EXPECT_EQ(lockTagString(lockTagFromArg(c.arg)), c.tag);
    }
    // Far more digits than 64 bits hold: the value saturates at 0x7FFFFFFFFFFFFFFF, whose low 40
    // bits are all ones. The temporary string lives until the full expression ends, so its pointer
    // stays valid during the call.
    EXPECT_EQ(lockTagString(lockTagFromArg(std::string(1000, 'F').c_str())), "FFFFFFFFFF");
}

}  // namespace
