// console_text.cpp -- terminal controls in data texts shown as '?'.
#include "keyclient/console_text.h"

#include <unistd.h>

#include <cstring>

// Replaces control characters in a text with '?' when standard output is a terminal; a pipe or
// file gets the text unchanged. The isatty answer is taken once and kept for the process.
bool consoleIsTerminal() {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
}

// Works in place: a UTF-8 C1 control such as C2 9B shrinks from two bytes to one '?', so out never
// passes in.
void replaceControls(char* text) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    char* out = text;
    while (*in != 0) {
        if (*in < 0x20 || *in == 0x7F) {
            *out++ = '?';
            ++in;
        } else if (in[0] == 0xC2 && in[1] >= 0x80 && in[1] <= 0x9F) {
            *out++ = '?';
            in += 2;
        } else {
            *out++ = static_cast<char>(*in++);
        }
    }
    *out = '\0';
}

void makeShowable(char* text) {
    if (consoleIsTerminal()) replaceControls(text);
}

const char* showable(const char* text, char* buffer, size_t size) {
    if (!consoleIsTerminal() || size == 0) return text;
    // One byte is kept for the NUL, so a longer text is cut.
    const size_t n = strnlen(text, size - 1);
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    replaceControls(buffer);
    return buffer;
}
