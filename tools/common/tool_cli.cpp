// tool_cli.cpp -- the tools' shared command-line helpers.
#include "tools/common/tool_cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

bool parseNumber(std::string_view text, uint32_t max, Radix radix, uint32_t& value) {
    int base = 10;
    // A bare "0x" keeps base 10, so parsing stops at the 'x' and the text is refused.
    if (radix == Radix::DECIMAL_OR_HEX && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars takes no sign, no white space and no prefix of its own.
    const char* end = text.data() + text.size();
    uint32_t v = 0;
    const std::from_chars_result r = std::from_chars(text.data(), end, v, base);
    // A leftover character, as in "12a", or a value over 32 bits fails here, and the caller's
    // value stays untouched.
    if (text.empty() || r.ec != std::errc() || r.ptr != end || v > max) return false;
    value = v;
    return true;
}

int hexDigit(char c) {
    unsigned v = 0;
    const std::from_chars_result r = std::from_chars(&c, &c + 1, v, 16);
    return r.ec == std::errc() && r.ptr == &c + 1 ? static_cast<int>(v) : -1;
}

void useToolName(char** argv, const char* name) {
    // Static because argv[0] still points here after the return; a name over 31 characters is cut.
    static char shown[32];
    std::snprintf(shown, sizeof shown, "%s", name);
    argv[0] = shown;
}

int usageError(const char* name, const char* what, const char* arg) {
    if (what != nullptr) {
        // An empty argument counts as none, so no colon is left dangling.
        const bool shown = arg != nullptr && *arg != '\0';
        std::fprintf(stderr, "%s: %s%s%s\n", name, what, shown ? ": " : "", shown ? arg : "");
    }
    std::fprintf(stderr, "Try '%s --help'.\n", name);
    return 2;
}

int flushedOutput(const char* name) {
    // ferror catches an earlier failed write, which a flush of an already empty buffer would not
    // report.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::fprintf(stderr, "%s: cannot write: %s\n", name, std::strerror(errno));
    return 1;
}
