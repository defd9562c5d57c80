// console_text.cpp -- terminal controls and bytes that are no UTF-8 in data
// texts shown as '?'.
#include "console/console_text.h"

#include "console/utf8.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/invisible_table.h"

bool consoleIsTerminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

namespace {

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
    const unsigned char* const end = in + strlen(text);
    char* out = text;
    while (*in != 0) {
        unsigned cp = 0;
        const size_t n = utf8Sequence(in, static_cast<size_t>(end - in), cp);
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
