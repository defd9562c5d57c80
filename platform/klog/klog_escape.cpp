// klog_escape.cpp -- controls in log messages written out as "\xHH".
#include "platform/klog/klog_escape.h"

#include <algorithm>
#include <cstddef>

#include "platform/klog/invisible_table.h"

namespace {

// A character that shows nothing and changes how the text around it reads
// (a format character, a separator, a default-ignorable code point: the
// table generated from Unicode's data).
bool invisible(unsigned cp) {
    const unsigned(*range)[2] = std::upper_bound(kKlogInvisible, kKlogInvisible + kKlogInvisible_COUNT, cp,
                                                 [](unsigned c, const unsigned(&r)[2]) { return c < r[0]; });
    return range != kKlogInvisible && cp <= range[-1][1];
}

// The length of the valid UTF-8 sequence at s[i] (2 to 4) when it is no
// C1 control and no invisible character; 0 otherwise: a lead without its
// continuation bytes, a continuation byte alone, an overlong form, a
// surrogate, over U+10FFFF.
size_t printableSequence(const std::string& s, size_t i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        if (b == 0xC2) low = 0xA0;  // U+0080 to U+009F are the C1 controls
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    }
    if (n == 0 || i + n > s.size()) return 0;
    unsigned cp = b & (n == 2 ? 0x1Fu : n == 3 ? 0x0Fu : 0x07u);
    for (size_t k = 1; k < n; ++k) {
        const unsigned c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? low : 0x80u) || c > (k == 1 ? high : 0xBFu)) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return invisible(cp) ? 0 : n;
}

// Where the message's closing line feeds start.
size_t closingLineFeeds(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == '\n') --end;
    return end;
}

// The bytes from i that pass as they are (one printable character), or 0.
size_t plainAt(const std::string& s, size_t i, size_t end) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (i >= end) return 1;  // a closing line feed
    if (b >= 0x20 && b < 0x7F) return 1;
    if (b < 0x80) return 0;
    return printableSequence(s, i);
}

}  // namespace

bool hasControls(const std::string& message) {
    const size_t end = closingLineFeeds(message);
    for (size_t i = 0; i < message.size();) {
        const size_t n = plainAt(message, i, end);
        if (n == 0) return true;
        i += n;
    }
    return false;
}

std::string escapeControls(const std::string& message) {
    static const char digits[] = "0123456789ABCDEF";
    const size_t end = closingLineFeeds(message);
    std::string out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size();) {
        const size_t n = plainAt(message, i, end);
        if (n == 0) {
            const unsigned char b = static_cast<unsigned char>(message[i++]);
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0x0F];
            continue;
        }
        out.append(message, i, n);
        i += n;
    }
    return out;
}
