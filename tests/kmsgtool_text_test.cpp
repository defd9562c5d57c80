// kmsgtool_text_test.cpp -- the text on kmsgtool's lines: tag identifiers
// by number or name, each of which reads back; escaped text values, of
// which nothing that a terminal takes for a control reaches it, and every
// text reads back.
#include "tools/kmsgtool/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(KmsgtoolTagIds, NumbersAndTheTablesNamesAreRead) {
    // text | read | the identifier
    const struct {
        std::string_view text;
        bool read;
        unsigned id;
    } cases[] = {
        {"LOCKTAG", true, 19},
        {"19", true, 19},
        {"0x13", true, 19},
        {"0X13", true, 19},
        {"SERIAL", true, 0},
        {"0", true, 0},
        {"REF", true, 47},
        {"255", true, 255},
        {"0xff", true, 255},
        {"46", true, 46},
        {"", false, 0},
        {"256", false, 0},
        {"0x100", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1a", false, 0},
        {"locktag", false, 0},
        {"Locktag", false, 0},
        {"TAG_LOCKTAG", false, 0},
        {"LOCKTAG ", false, 0},
        {" LOCKTAG", false, 0},
        {"LOCKTA", false, 0},
        {"LOCKTAGS", false, 0},
        {"LOCK TAG", false, 0},
        // A view into a longer argument ends where it says.
        {std::string_view("LOCKTAG:bytes=AB", 7), true, 19},
        {std::string_view("LOCKTAG", 4), true, 14},
        {std::string_view("REFS", 3), true, 47},
    };
    for (const auto& c : cases) {
        unsigned char id = 0;
        EXPECT_EQ(parseTagId(c.text, id), c.read) << "[" << c.text << "]";
        if (c.read) {
            EXPECT_EQ(id, c.id) << "[" << c.text << "]";
        }
    }
}

TEST(KmsgtoolTagIds, DecodeWritesNumbersOrNamesAndEachReadsBack) {
    EXPECT_EQ(tagIdText(19, false), "19");
    EXPECT_EQ(tagIdText(19, true), "LOCKTAG");
    EXPECT_EQ(tagIdText(0, true), "SERIAL");
    EXPECT_EQ(tagIdText(2, true), "2");  // in the dictionary, unused here
    EXPECT_EQ(tagIdText(46, true), "46");
    EXPECT_EQ(tagIdText(255, true), "255");
    for (unsigned id = 0; id <= 255; ++id) {
        for (bool names : {false, true}) {
            const std::string text = tagIdText(static_cast<unsigned char>(id), names);
            unsigned char back = 0;
            ASSERT_TRUE(parseTagId(text, back)) << id << " " << text;
            EXPECT_EQ(back, id) << text;
            if (!names) {
                EXPECT_EQ(text, std::to_string(id));
            }
        }
    }
}

// The help's lines of names: every name of the table once, in its order,
// each line within the width after the indent; a name longer than the
// width stands alone.
TEST(KmsgtoolTagIds, TheNameLinesHoldEveryNameWithinTheWidth) {
    std::string names;
    for (unsigned id = 0; id <= 255; ++id) {
        const std::string text = tagIdText(static_cast<unsigned char>(id), true);
        if (text != std::to_string(id)) names += (names.empty() ? "" : " ") + text;
    }
    ASSERT_FALSE(names.empty());
    for (size_t width : {size_t(72), size_t(20), size_t(1)}) {
        SCOPED_TRACE(width);
        const std::string text = tagNameLines("  ", width);
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n');
        std::string joined;
        size_t lines = 0;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            ++lines;
            ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
            const std::string words = line.substr(2);
            ASSERT_FALSE(words.empty());
            EXPECT_TRUE(line.size() <= width || words.find(' ') == std::string::npos) << line;
            joined += (joined.empty() ? "" : " ") + words;
        }
        EXPECT_EQ(joined, names);
        if (width == 1) {
            EXPECT_EQ(lines, 22u);
        }
    }
}

std::string escaped(const std::string& text) {
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    if (out == nullptr) return "";
    writeEscaped(out, text.data(), text.size());
    fclose(out);
    std::string s(data, size);
    free(data);
    return s;
}

// Every character of s is valid UTF-8 and no control, as the C library's
// UTF-8 decoder sees it.
bool printableUtf8(const std::string& s) {
    std::mbstate_t state{};
    for (size_t i = 0; i < s.size();) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, s.data() + i, s.size() - i, &state);
        if (n == 0 || n > s.size() - i || std::iswcntrl(static_cast<wint_t>(wc))) return false;
        i += n;
    }
    return true;
}

TEST(KmsgtoolText, EveryPairOfBytesIsShownPrintableAndReadsBack) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            // The pair inside printable text, and a three-byte lead before it.
            const std::string text = std::string("x") + static_cast<char>(a) + static_cast<char>(b) + "\xE2\x82";
            const std::string shown = escaped(text);
            ASSERT_TRUE(printableUtf8(shown)) << a << " " << b << ": " << shown;
            std::string back;
            std::string why;
            ASSERT_TRUE(unescape(shown.c_str(), back, why)) << why;
            ASSERT_EQ(back, text) << a << " " << b;
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(KmsgtoolText, ValidUtf8StaysAsItIs) {
    for (const char* text :
         {"\xC2\xA0", "\xC3\xA9", "\xE2\x82\xAC", "\xED\x9F\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_EQ(escaped(text), text);
    }
}

}  // namespace
