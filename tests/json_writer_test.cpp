// json_writer_test.cpp -- the JSON writer: structure, escapes, bytes that
// are no UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/json_writer.h"

namespace {

// Hands make a writer over a memory stream and returns exactly the bytes it left there. The inner
// block destroys the writer before the stream is closed, so the writer never outlives its FILE.
std::string written(const std::function<void(cJsonWriter&)>& make) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    {
        cJsonWriter json(out);
        make(json);
    }
    // text and size are only up to date after a flush or close, so the string is built after this
    // line. The buffer belongs to the caller, and fclose does not release it.
    fclose(out);
    std::string result(text, size);
    free(text);
    return result;
}

TEST(JsonWriterTest, NestedMembersAndValuesAreSeparated) {
    const std::string out = written([](cJsonWriter& json) {
        json.beginObject();
        json.key("a");
        json.beginArray();
        json.integer(-1);
        json.unsignedInteger(4294967295u);
        json.boolean(true);
        json.null();
        json.beginObject();
        json.endObject();
        json.beginArray();
        json.endArray();
        json.endArray();
        json.key("b");
        json.number("%f", 1.5);
        json.key("c");
        json.string("x");
        json.endObject();
        json.finish();
    });
    // The closing line feed comes from finish(); the tests that do not call it expect none.
    EXPECT_EQ(out, "{\"a\":[-1,4294967295,true,null,{},[]],\"b\":1.500000,\"c\":\"x\"}\n");
}

// Everything outside printable ASCII leaves as an escape, past U+FFFF as a
// surrogate pair; a byte that belongs to no sequence as U+FFFD.
TEST(JsonWriterTest, TextsLeaveAsPrintableAscii) {
    // U+1F511 shows the pair: less 0x10000 it is 0xF511, whose upper ten bits give d83d and lower
    // ten dd11. The overlong E0 82 9B would decode to U+009B, so it is refused byte by byte, one
    // U+FFFD each.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"C0, DEL", std::string("\x1b[2J\n\t\x7f", 7), "\"\\u001b[2J\\u000a\\u0009\\u007f\""},
        {"C1 in UTF-8", "\xc2\x9b", "\"\\u009b\""},
        {"a bidi override", "\xe2\x80\xae", "\"\\u202e\""},
        {"printable UTF-8", "\xc3\xbc", "\"\\u00fc\""},
        {"past U+FFFF", "\xf0\x9f\x94\x91", "\"\\ud83d\\udd11\""},
        {"a lone continuation byte", "\x80", "\"\\ufffd\""},
        {"an overlong form", "\xe0\x82\x9b", "\"\\ufffd\\ufffd\\ufffd\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"a cut sequence", "\xe2\x80", "\"\\ufffd\\ufffd\""},
        {"a NUL byte inside", std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written([&](cJsonWriter& json) { json.string(c.in.data(), c.in.size()); }), c.out);
    }
}

// The hex member covers the whole value, its good bytes too, and appears only beside a text with a
// bad byte: "ok" gets none.
TEST(JsonWriterTest, TextMembersGiveBytesThatAreNoUtf8InHex) {
    EXPECT_EQ(written([](cJsonWriter& json) {
                  json.beginObject();
                  json.textMember("box", "A\xff\xc3\xbc");
                  json.textMember("ok", "\xc3\xbc");
                  json.endObject();
              }),
              "{\"box\":\"A\\ufffd\\u00fc\",\"box_hex\":\"41FFC3BC\",\"ok\":\"\\u00fc\"}");
}

}  // namespace
