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

// The format characters and separators that reorder or hide the text
// around them become one '?' each on a terminal, as the controls do; their
// neighbours in Unicode are printable and stay.
TEST(ConsoleText, InvisibleAndReorderingCharactersBecomeOneQuestionMarkEach) {
    const struct {
        unsigned cp;
        bool replaced;
    } cases[] = {
        {0x200A, false}, {0x200B, true},  {0x200C, true}, {0x200D, true},  {0x200E, true},  {0x200F, true},
        {0x2010, false}, {0x2027, false}, {0x2028, true}, {0x2029, true},  {0x202A, true},  {0x202B, true},
        {0x202C, true},  {0x202D, true},  {0x202E, true}, {0x202F, false}, {0x205F, false}, {0x2060, true},
        {0x2061, true},  {0x2062, true},  {0x2063, true}, {0x2064, true},  {0x2065, false}, {0x2066, true},
        {0x2067, true},  {0x2068, true},  {0x2069, true}, {0x206A, false}, {0xFEFE, false}, {0xFEFF, true},
        {0xFF00, false},
    };
    for (const auto& c : cases) {
        // Three bytes of UTF-8 between two letters.
        const char in[] = {'a',
                           static_cast<char>(0xE0 | (c.cp >> 12)),
                           static_cast<char>(0x80 | ((c.cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c.cp & 0x3F)),
                           'b',
                           '\0'};
        char text[8];
        strcpy(text, in);
        replaceControls(text);
        EXPECT_EQ(std::string(text), c.replaced ? std::string("a?b") : std::string(in)) << std::hex << c.cp;
    }
    // A lock tag that would read backwards: only the override goes.
    char tag[] =
        "Lock \xe2\x80\xae"
        "22A22FD201";
    replaceControls(tag);
    EXPECT_STREQ(tag, "Lock ?22A22FD201");
}

// Captured into a file, standard output is no terminal: texts pass as they are.
TEST(ConsoleText, OffATerminalEveryByteStays) {
    if (consoleIsTerminal()) GTEST_SKIP() << "standard output is a terminal";
    char text[] = "a\x1b[2J\tb\x9b\xe0\x82\x9b\xe2\x80\xae\xef\xbb\xbf";
    makeShowable(text);
    EXPECT_STREQ(text, "a\x1b[2J\tb\x9b\xe0\x82\x9b\xe2\x80\xae\xef\xbb\xbf");
    char copy[32];
    EXPECT_EQ(showable(text, copy, sizeof copy), text);
}

}  // namespace
