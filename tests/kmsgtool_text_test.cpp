// kmsgtool_text_test.cpp -- kmsgtool's escaped text values: nothing that a
// terminal takes for a control reaches it, and every text reads back.
#include "tools/kmsgtool/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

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
