// json_writer.h -- one JSON document written as it is made, on one line.
//
// The output is ASCII whatever the input: every character outside printable
// ASCII is written as a \uXXXX escape (a pair of them past U+FFFF), so no
// control character, and nothing that reorders text, ever reaches a
// terminal or a log raw, and every reader gets the same code points. A text
// that is not valid UTF-8 has each byte that belongs to no valid sequence
// replaced by U+FFFD; textMember then gives its bytes in hex beside it.
#ifndef CONSOLE_JSON_WRITER_H
#define CONSOLE_JSON_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

class cJsonWriter {
public:
    explicit cJsonWriter(FILE* out) : out(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the open object.
    void key(const char* name);

    void string(const char* text);
    void string(const char* bytes, size_t length);
    void integer(long long value);
    void unsignedInteger(unsigned long long value);
    // A number written with printf's format (a %f or %g of one double).
    void number(const char* format, double value);
    void boolean(bool value);
    void null();

    // A member holding a text that came from the daemon or a file: name,
    // then, when the bytes are not valid UTF-8, name + "_hex" with them as
    // upper-case hexadecimal digits.
    void textMember(const char* name, const char* text);

    // Ends the document with a line feed: one document a line.
    void finish();

    // Whether the bytes are valid UTF-8 throughout.
    static bool validUtf8(const char* bytes, size_t length);

private:
    void separate();
    void raw(const char* text);
    void quoted(const char* bytes, size_t length);

    FILE* out;
    // One entry an open object or array: whether it holds a value yet.
    static constexpr int kMaxDepth = 16;
    bool filled[kMaxDepth] = {};
    int depth = 0;
    bool afterKey = false;
};

#endif
