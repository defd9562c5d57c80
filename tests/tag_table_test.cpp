// tag_table_test.cpp -- the table of tag identifiers: its rows as the
// protocol has them, and WIRE.md's copy of it.
#include "vocabulary/tags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/kmsg/wire_rules.h"

namespace {

// The tags that this system uses, written out from the protocol rather than
// taken from the table: a row moved, renamed or given another kind or use
// fails here, and the constants must have the same identifiers.
struct Expected {
    unsigned char constant;
    unsigned id;
    const char* name;
    TagKind kind;
    unsigned uses;
};
constexpr unsigned Q = IN_REQUEST, P = IN_REPLY, R = IN_RECORD;
const Expected kUsed[] = {
    {TAG_SERIAL, 0, "SERIAL", KIND_UINT32, Q | P}, {TAG_KEYNAME, 1, "KEYNAME", KIND_TEXT, P},
    {TAG_PROGRESS, 11, "PROGRESS", KIND_UINT8, P}, {TAG_LOCK, 14, "LOCK", KIND_UINT32, R},
    {TAG_TXNUM, 15, "TXNUM", KIND_UINT32, R},      {TAG_LOCKLAT, 16, "LOCKLAT", KIND_UINT32, R},
    {TAG_LOCKLON, 17, "LOCKLON", KIND_UINT32, R},  {TAG_LOCKTAG, 19, "LOCKTAG", KIND_BYTES, Q | P | R},
    {TAG_RESULT, 20, "RESULT", KIND_TEXT, P},      {TAG_OPEN, 21, "OPEN", KIND_UINT8, Q},
    {TAG_CLOSE, 22, "CLOSE", KIND_UINT8, Q},       {TAG_DESC, 23, "DESC", KIND_TEXT, P | R},
    {TAG_TYPE, 25, "TYPE", KIND_UINT8, R},         {TAG_START, 26, "START", KIND_UINT32, Q | R},
    {TAG_END, 27, "END", KIND_UINT32, R},          {TAG_RAD, 28, "RAD", KIND_UINT32, R},
    {TAG_LAT, 29, "LAT", KIND_UINT32, R},          {TAG_LON, 30, "LON", KIND_UINT32, R},
    {TAG_TXCOUNT, 32, "TXCOUNT", KIND_UINT32, P},  {TAG_SERVER, 35, "SERVER", KIND_TEXT, P},
    {TAG_PORT, 36, "PORT", KIND_UINT16, P},        {TAG_REF, 47, "REF", KIND_TEXT, R},
};

const Expected* expectedRow(unsigned id) {
    for (const Expected& e : kUsed) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

TEST(TagTable, TheUsedTagsAreTheProtocolsAndNoOthers) {
    ASSERT_EQ(TAG_TABLE_SIZE, 55u);
    for (const Expected& e : kUsed) EXPECT_EQ(e.constant, e.id) << e.name;
    for (unsigned id = 0; id < TAG_TABLE_SIZE; ++id) {
        SCOPED_TRACE(id);
        const TagRow& row = kTagTable[id];
        const Expected* e = expectedRow(id);
        if (e == nullptr) {
            EXPECT_EQ(row.name, nullptr);
            EXPECT_EQ(row.uses, IN_NONE);
            continue;
        }
        ASSERT_NE(row.name, nullptr);
        EXPECT_STREQ(row.name, e->name);
        EXPECT_EQ(row.kind, e->kind);
        EXPECT_EQ(row.uses, e->uses);
    }
}

// The lookups of the table stop at its end: no identifier past 54 has a
// kind, a use or a name.
TEST(TagTable, LookupsPastTheTableFindNothing) {
    for (unsigned id = 0; id <= 255; ++id) {
        SCOPED_TRACE(id);
        const Expected* e = expectedRow(id);
        EXPECT_EQ(tagName(id) != nullptr, e != nullptr);
        for (TagUse use : {IN_REQUEST, IN_REPLY, IN_RECORD}) {
            EXPECT_EQ(tagUsedIn(id, use), e != nullptr && (e->uses & use) != 0) << use;
        }
        if (id >= TAG_TABLE_SIZE) {
            EXPECT_EQ(tagKind(id), KIND_NONE);
        }
    }
}

// WIRE.md's table as the table gives it: one line a row, the columns padded.
std::string renderedTable() {
    std::string out =
        "| id | name     | kind  | used in                |\n"
        "|----|----------|-------|------------------------|\n";
    for (const TagRow& row : kTagTable) {
        std::string uses;
        const struct {
            TagUse use;
            const char* word;
        } words[] = {{IN_REQUEST, "request"}, {IN_REPLY, "reply"}, {IN_RECORD, "record"}};
        for (const auto& w : words) {
            if ((row.uses & w.use) == 0) continue;
            if (!uses.empty()) uses += ", ";
            uses += w.word;
        }
        char line[80];
        std::snprintf(line, sizeof line, "| %2u | %-8s | %-5s | %-22s |\n", static_cast<unsigned>(row.id),
                      row.name ? row.name : "", row.kind == KIND_NONE ? "any" : wire::kindName(row.kind), uses.c_str());
        out += line;
    }
    return out;
}

// The lines of the table under WIRE.md's heading "## Tag identifiers".
std::string documentedTable(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && line != "## Tag identifiers") {
    }
    while (std::getline(in, line) && line.rfind('|', 0) != 0) {
    }
    std::string table;
    for (; in && line.rfind('|', 0) == 0; std::getline(in, line)) table += line + "\n";
    return table;
}

TEST(TagTable, WireMdShowsTheTable) {
    const std::string path = std::string(KEYCMD_SOURCE_DIR) + "/platform/kmsg/WIRE.md";
    std::ifstream probe(path);
    ASSERT_TRUE(probe.good()) << "cannot read " << path;
    EXPECT_EQ(documentedTable(path), renderedTable())
        << "platform/kmsg/WIRE.md's tag table differs from vocabulary/tags.h; it should read:\n"
        << renderedTable();
}

}  // namespace
