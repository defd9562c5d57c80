// console_text_test.cpp -- terminal controls in data texts become '?'.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console_text.h"

namespace {

TEST(ConsoleText, ControlsAndInvalidBytesBecomeOneQuestionMarkEach) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain text: 0x22, ~!", "plain text: 0x22, ~!"},
        {"\x1b]0;title\a", "?]0;title?"},                                      // a window title
        {"\x1b[2J\x1b[H", "?[2J?[H"},                                          // clear the screen, cursor home
        {"a\tb\nc\rd", "a?b?c?d"},                                             // tab, line feed, carriage return
        {"\x01\x1f\x7f", "???"},                                               // C0 edges and DEL
        {"\xc2\x80|\xc2\x9b|\xc2\x9f", "?|?|?"},                               // C1 in UTF-8: U+0080, CSI, U+009F
        {"\xc2\xa0 \xc3\xa9 \xe2\x82\xac", "\xc2\xa0 \xc3\xa9 \xe2\x82\xac"},  // printable UTF-8 stays
        {"\xf0\x9f\x94\x91 \xef\xbf\xbd \xf4\x8f\xbf\xbf",
         "\xf0\x9f\x94\x91 \xef\xbf\xbd \xf4\x8f\xbf\xbf"},         // 4 bytes, U+FFFD, U+10FFFF
        {"\xc2", "?"},                                              // a lead byte cut by the end
        {"\x9b[2J", "?[2J"},                                        // 8-bit CSI alone
        {"\xe0\x82\x9b|\xc1\x9b|\xf0\x80\x82\x9b", "???|??|????"},  // overlong CSI, byte by byte
        {"\xed\xa0\x80|\xf4\x90\x80\x80", "???|????"},              // a surrogate, over U+10FFFF
        {"\xe2\x82x\xbf\x80", "??x??"},                             // a cut sequence, lone continuations
        {"\xc0\xf5\xff", "???"},                                    // bytes never in UTF-8
        {"", ""},
    };
    for (const auto& c : cases) {
        char text[64];
        strcpy(text, c.in);
        replaceControls(text);
        EXPECT_EQ(std::string(text), c.out) << c.in;
    }
}

// Captured into a file, standard output is no terminal: texts pass as they are.
TEST(ConsoleText, OffATerminalEveryByteStays) {
    if (consoleIsTerminal()) GTEST_SKIP() << "standard output is a terminal";
    char text[] = "a\x1b[2J\tb\x9b\xe0\x82\x9b";
    makeShowable(text);
    EXPECT_STREQ(text, "a\x1b[2J\tb\x9b\xe0\x82\x9b");
    char copy[16];
    EXPECT_EQ(showable(text, copy, sizeof copy), text);
}

}  // namespace
