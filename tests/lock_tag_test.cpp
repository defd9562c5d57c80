// lock_tag_test.cpp -- the text form of a LockTag.
#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "vocabulary/lock_tag.h"

namespace {

TEST(LockTagText, UpperCaseWithLeadingZeros) {
    EXPECT_EQ(lockTagString(LockTag{{0x10, 0x2D, 0xF2, 0x2A, 0x22}}), "102DF22A22");
    EXPECT_EQ(lockTagString(LockTag{{0x00, 0x0A, 0x00, 0x0B, 0x0C}}), "000A000B0C");
}

}  // namespace
