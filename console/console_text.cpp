// console_text.cpp -- terminal controls and bytes that are no UTF-8 in data
// texts shown as '?'.
#include "console/console_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/invisible_table.h"

bool consoleIsTerminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

namespace {

// The length of the valid UTF-8 sequence at in (1 to 4), with its code point
// in cp; 0 when the bytes there are no valid sequence: a continuation byte
// without a lead, an overlong form, a surrogate, a value over U+10FFFF, a
// sequence cut short (the terminator included).
size_t utf8Sequence(const unsigned char* in, unsigned& cp) {
    const unsigned char b = in[0];
    size_t n;
    unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0Fu;
        if (b == 0xE0) low = 0xA0;   // overlong below U+0800
        if (b == 0xED) high = 0x9F;  // the surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07u;
        if (b == 0xF0) low = 0x90;   // overlong below U+10000
        if (b == 0xF4) high = 0x8F;  // over U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        const unsigned c = in[i];  // the terminator fails here, so no read goes past it
        if (c < (i == 1 ? low : 0x80u) || c > (i == 1 ? high : 0xBFu)) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return n;
}

// Characters that change how the text around them reads without showing
// themselves: Unicode's format characters (the bidirectional controls, the
// zero-width characters, the tags), the line and paragraph separators and
// the default-ignorable code points (the fillers, the variation
// selectors), from the table generated out of Unicode's data.
bool invisible(unsigned cp) {
    const unsigned(*range)[2] = std::upper_bound(kConsoleInvisible, kConsoleInvisible + kConsoleInvisible_COUNT, cp,
                                                 [](unsigned c, const unsigned(&r)[2]) { return c < r[0]; });
    return range != kConsoleInvisible && cp <= range[-1][1];
}

}  // namespace

void replaceControls(char* text) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    char* out = text;
    while (*in != 0) {
        unsigned cp = 0;
        const size_t n = utf8Sequence(in, cp);
        if (n == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || invisible(cp)) {
            *out++ = '?';  // one for an invalid byte, one for a whole character
            in += n == 0 ? 1 : n;
            continue;
        }
        for (size_t i = 0; i < n; ++i) *out++ = static_cast<char>(*in++);
    }
    *out = '\0';
}

void makeShowable(char* text) {
    if (consoleIsTerminal()) replaceControls(text);
}

const char* showable(const char* text, char* buffer, size_t size) {
    if (!consoleIsTerminal() || size == 0) return text;
    const size_t n = strnlen(text, size - 1);
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    replaceControls(buffer);
    return buffer;
}
