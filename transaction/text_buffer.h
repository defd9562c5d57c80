// text_buffer.h -- builds console text in a fixed buffer, piece by piece,
// byte for byte as the printf conversions named below would, without parsing
// a format for every field. A listing of many records prints through it.
#ifndef TRANSACTION_TEXT_BUFFER_H
#define TRANSACTION_TEXT_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/angle.h"

class cTextBuffer {
public:
    // What does not fit is dropped; the text stays terminated.
    static constexpr size_t CAPACITY = 2048;

    void text(const char* s);
    void hex(uint32_t value, int digits);  // "%0<digits>X"
    void decimal(int32_t value);           // "%d"
    void degrees(Angle value);             // "%f" of cTransaction::angleToDegrees
    void localTime(int32_t seconds);       // asctime of the local time, line feed included

    const char* c_str() const { return buf; }
    size_t size() const { return len; }
    void clear();
    void write(FILE* out) const { fwrite(buf, 1, len, out); }

private:
    void put(const char* s, size_t n);

    char buf[CAPACITY] = "";
    size_t len = 0;
};

#endif
