// console_text_test.cpp -- terminal controls in data texts become '?'.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// code point cp in UTF-8.
std::string utf8(unsigned cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The format characters, separators and default-ignorable code points
// that reorder or hide the text around them become one '?' each on a
// terminal, as the controls do; their neighbours in Unicode are printable
// and stay.
TEST(ConsoleText, InvisibleAndReorderingCharactersBecomeOneQuestionMarkEach) {
    const struct {
        unsigned cp;
        bool replaced;
    } cases[] = {
        // the bidirectional controls, zero-width characters, separators
        {0x200A, false},
        {0x200B, true},
        {0x200C, true},
        {0x200D, true},
        {0x200E, true},
        {0x200F, true},
        {0x2010, false},
        {0x2027, false},
        {0x2028, true},
        {0x2029, true},
        {0x202A, true},
        {0x202B, true},
        {0x202C, true},
        {0x202D, true},
        {0x202E, true},
        {0x202F, false},
        {0x205F, false},
        {0x2060, true},
        {0x2061, true},
        {0x2062, true},
        {0x2063, true},
        {0x2064, true},
        {0x2065, true},
        {0x2066, true},
        {0x2067, true},
        {0x2068, true},
        {0x2069, true},
        {0x206A, true},
        {0x206F, true},
        {0x2070, false},
        {0xFEFE, false},
        {0xFEFF, true},
        {0xFF00, false},
        // the Arabic letter mark, the soft hyphen, the Mongolian separator
        {0x061B, false},
        {0x061C, true},
        {0x061D, false},
        {0x00AC, false},
        {0x00AD, true},
        {0x00AE, false},
        {0x180A, false},
        {0x180E, true},
        // the interlinear annotations, the musical beams, hieroglyph controls
        {0xFFF9, true},
        {0xFFFB, true},
        {0xFFFC, false},
        {0x1D172, false},
        {0x1D173, true},
        {0x1D17A, true},
        {0x1D17B, false},
        {0x1342F, false},
        {0x13430, true},
        {0x13438, true},
        // the tags
        {0xE0001, true},
        {0xE0020, true},
        {0xE0041, true},
        {0xE007F, true},
        // the blank fillers, the variation selectors, the grapheme joiner
        {0x115F, true},
        {0x1160, true},
        {0x1161, false},
        {0x3164, true},
        {0x3165, false},
        {0xFFA0, true},
        {0xFFA1, false},
        {0x2800, true},
        {0x2801, false},
        {0xFE00, true},
        {0xFE0F, true},
        {0xFE10, false},
        {0xE0100, true},
        {0xE01EF, true},
        {0x034F, true},
        {0x0350, false},
    };
    for (const auto& c : cases) {
        const std::string in = "a" + utf8(c.cp) + "b";
        char text[16];
        strcpy(text, in.c_str());
        replaceControls(text);
        EXPECT_EQ(std::string(text), c.replaced ? std::string("a?b") : in) << std::hex << c.cp;
    }
    // A lock tag that would read backwards: only the override goes.
    char tag[] =
        "Lock \xe2\x80\xae"
        "22A22FD201";
    replaceControls(tag);
    EXPECT_STREQ(tag, "Lock ?22A22FD201");
    // "ok" with "HIDDEN" in tag characters, which a terminal shows as "ok".
    std::string hidden = "ok" + utf8(0xE0001);
    for (const char* c = "HIDDEN"; *c; ++c) hidden += utf8(0xE0000 + static_cast<unsigned>(*c));
    hidden += utf8(0xE007F);
    std::vector<char> text(hidden.begin(), hidden.end());
    text.push_back('\0');
    replaceControls(text.data());
    EXPECT_STREQ(text.data(), "ok????????");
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
