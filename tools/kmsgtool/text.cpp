// text.cpp -- tag identifiers by number or name; escaping text values and
// reading them back.
#include "tools/kmsgtool/text.h"

#include <cstring>

#include "tools/common/tool_cli.h"
#include "vocabulary/tags.h"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence of a printable character (U+00A0
// or above) at s, of at most left bytes; 0 when there is none.
size_t utf8Length(const unsigned char* s, size_t left) {
    const unsigned char b = s[0];
    size_t n = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (b == 0xC2) {
        n = 2, low = 0xA0;  // C2 80 .. C2 9F are the C1 controls
    } else if (b >= 0xC3 && b <= 0xDF) {
        n = 2;
    } else if (b == 0xE0) {
        n = 3, low = 0xA0;  // no overlong forms
    } else if (b == 0xED) {
        n = 3, high = 0x9F;  // no surrogates
    } else if (b >= 0xE1 && b <= 0xEF) {
        n = 3;
    } else if (b == 0xF0) {
        n = 4, low = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        n = 4;
    } else if (b == 0xF4) {
        n = 4, high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < n || s[1] < low || s[1] > high) return 0;
    for (size_t i = 2; i < n; ++i) {
        if (!isContinuation(s[i])) return 0;
    }
    return n;
}

}  // namespace

void writeEscaped(FILE* out, const char* text, size_t length) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        const unsigned char c = s[i];
        if (c == '\\') {
            fputs("\\\\", out);
        } else if (c == '\n') {
            fputs("\\n", out);
        } else if (c == '\t') {
            fputs("\\t", out);
        } else if (c >= 0x20 && c < 0x7F) {
            fputc(c, out);
        } else if (const size_t n = c >= 0x80 ? utf8Length(s + i, length - i) : 0) {
            fwrite(s + i, 1, n, out);
            i += n;
            continue;
        } else {
            fprintf(out, "\\x%02x", static_cast<unsigned>(c));
        }
        ++i;
    }
}

bool unescape(const char* escaped, std::string& text, std::string& why) {
    text.clear();
    for (const char* p = escaped; *p != '\0'; ++p) {
        if (*p != '\\') {
            text += *p;
            continue;
        }
        const char e = p[1];
        if (e == '\\' || e == 'n' || e == 't') {
            text += e == 'n' ? '\n' : e == 't' ? '\t' : '\\';
            ++p;
            continue;
        }
        const int hi = e == 'x' ? hexDigit(p[2]) : -1;
        const int lo = hi >= 0 ? hexDigit(p[3]) : -1;
        if (lo < 0) {
            why = e == 'x' ? "\\x needs two hex digits" : "unknown escape, not \\\\, \\n, \\t or \\xHH";
            return false;
        }
        if (hi == 0 && lo == 0) {
            why = "a text cannot hold \\x00";
            return false;
        }
        text += static_cast<char>(hi << 4 | lo);
        p += 3;
    }
    return true;
}

bool parseTagId(std::string_view text, unsigned char& id) {
    uint32_t number = 0;
    if (parseNumber(text, 0xFF, Radix::DECIMAL_OR_HEX, number)) {
        id = static_cast<unsigned char>(number);
        return true;
    }
    for (const TagRow& row : kTagTable) {
        if (row.name != nullptr && text == row.name) {
            id = row.id;
            return true;
        }
    }
    return false;
}

std::string tagIdText(unsigned char id, bool names) {
    const char* name = names ? tagName(id) : nullptr;
    return name != nullptr ? name : std::to_string(id);
}

std::string tagNameLines(const char* indent, size_t width) {
    std::string lines;
    std::string line = indent;
    for (const TagRow& row : kTagTable) {
        if (row.name == nullptr) continue;
        const bool first = line.size() == std::strlen(indent);
        if (!first && line.size() + 1 + std::strlen(row.name) > width) {
            lines += line + "\n";
            line = indent;
        } else if (!first) {
            line += ' ';
        }
        line += row.name;
    }
    return lines + line + "\n";
}
