// utf8.cpp -- one UTF-8 sequence, checked.
#include "console/utf8.h"

// The lead byte sets the length and the second byte's bounds, which together exclude overlong
// forms and surrogates. in[0] is read before left is checked, so callers need at least one byte;
// after a 0, cp may hold a partial value.
size_t utf8Sequence(const unsigned char* in, size_t left, unsigned& cp) {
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
        // E0 followed by 80..9F would encode a value below U+0800, which two bytes can hold.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07u;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        const unsigned c = in[i];
        if (c < (i == 1 ? low : 0x80u) || c > (i == 1 ? high : 0xBFu)) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return n;
}
