// json_writer.cpp -- a JSON document written straight to a stream.
#include "console/json_writer.h"

#include "console/utf8.h"

#include <cstring>

namespace {

// Streams JSON to the FILE as calls arrive, remembering only what commas need. Keys, values and
// opening brackets first pass through separate, which consults the innermost container's filled
// flag; key sets afterKey so that its value follows the colon directly. Callers must pair begin
// and end calls and name each object member, as nothing here checks it.
void escapeUnit(FILE* out, unsigned unit) { fprintf(out, "\\u%04x", unit); }

}  // namespace

bool cJsonWriter::validUtf8(const char* bytes, size_t length) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length;) {
        unsigned cp = 0;
        const size_t n = utf8Sequence(in + i, length - i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void cJsonWriter::separate() {
    // The value after a key takes no comma: in {"a":1,"b":2} the comma comes from the second key.
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (depth > 0 && depth <= kMaxDepth) {
        if (filled[depth - 1]) fputc(',', out);
        filled[depth - 1] = true;
    }
}

void cJsonWriter::raw(const char* text) { fputs(text, out); }

void cJsonWriter::beginObject() {
    separate();
    fputc('{', out);
    // An earlier sibling at this depth may have left true here, which would put a comma before the
    // first element.
    if (depth < kMaxDepth) filled[depth] = false;
    ++depth;
}

void cJsonWriter::endObject() {
    // The parent's flag was set when this object opened, so the next sibling gets its comma.
    --depth;
    fputc('}', out);
}

void cJsonWriter::beginArray() {
    separate();
    fputc('[', out);
    if (depth < kMaxDepth) filled[depth] = false;
    ++depth;
}

void cJsonWriter::endArray() {
    --depth;
    fputc(']', out);
}

void cJsonWriter::key(const char* name) {
    separate();
    quoted(name, strlen(name));
    fputc(':', out);
    afterKey = true;
}

void cJsonWriter::string(const char* text) { string(text, strlen(text)); }

void cJsonWriter::string(const char* bytes, size_t length) {
    separate();
    quoted(bytes, length);
}

void cJsonWriter::quoted(const char* bytes, size_t length) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    fputc('"', out);
    for (size_t i = 0; i < length;) {
        unsigned cp = 0;
        size_t n = utf8Sequence(in + i, length - i, cp);
        if (n == 0) {
            cp = 0xFFFD;  // one for each byte that is no part of a sequence
            n = 1;
        }
        i += n;
        if (cp == '"' || cp == '\\') {
            fputc('\\', out);
            fputc(static_cast<int>(cp), out);
        } else if (cp >= 0x20 && cp < 0x7F) {
            fputc(static_cast<int>(cp), out);
        } else if (cp < 0x10000) {
            escapeUnit(out, cp);
        } else {
            cp -= 0x10000;
            escapeUnit(out, 0xD800 + (cp >> 10));
            escapeUnit(out, 0xDC00 + (cp & 0x3FF));
        }
    }
    fputc('"', out);
}

void cJsonWriter::integer(long long value) {
    separate();
    fprintf(out, "%lld", value);
}

void cJsonWriter::unsignedInteger(unsigned long long value) {
    separate();
    fprintf(out, "%llu", value);
}

void cJsonWriter::number(const char* format, double value) {
    separate();
    fprintf(out, format, value);
}

void cJsonWriter::boolean(bool value) {
    separate();
    raw(value ? "true" : "false");
}

void cJsonWriter::null() {
    separate();
    raw("null");
}

void cJsonWriter::textMember(const char* name, const char* text) {
    const size_t length = strlen(text);
    key(name);
    string(text, length);
    if (validUtf8(text, length)) return;
    char hexName[64];
    snprintf(hexName, sizeof hexName, "%s_hex", name);
    key(hexName);
    // The digits bypass string, so afterKey must be cleared here, or the next key would lose its
    // comma.
    separate();
    fputc('"', out);
    // Without the cast, a negative char such as 0xE9 would print as FFFFFFE9.
    for (size_t i = 0; i < length; ++i) fprintf(out, "%02X", static_cast<unsigned char>(text[i]));
    fputc('"', out);
}

void cJsonWriter::finish() { fputc('\n', out); }
