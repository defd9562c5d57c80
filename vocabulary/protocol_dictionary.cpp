// protocol_dictionary.cpp -- the constant table of message types and tag kinds.
#include <array>

#include "platform/program.h"
#include "vocabulary/vocabulary.h"

namespace {

const unsigned char kZeroList[1] = {0};

const KDictMsgType kMsgTypes[9] = {
    {0, 1, kZeroList}, {1, 1, kZeroList}, {2, 0, nullptr},   {3, 1, kZeroList}, {4, 0, nullptr},
    {5, 0, nullptr},   {6, 0, nullptr},   {7, 1, kZeroList}, {8, 0, nullptr},
};

// The tag entries: each row of the tag table (tags.h), its identifier and kind.
constexpr std::array<KDictTag, TAG_TABLE_SIZE> dictionaryTags() {
    std::array<KDictTag, TAG_TABLE_SIZE> tags{};
    for (unsigned i = 0; i < TAG_TABLE_SIZE; ++i) tags[i] = {kTagTable[i].id, kTagTable[i].kind};
    return tags;
}

constexpr std::array<KDictTag, TAG_TABLE_SIZE> kTags = dictionaryTags();

}  // namespace

const KProtocolDictionary protocolDictionaryTable = {
    {1, 1}, 9, TAG_TABLE_SIZE, 0, kMsgTypes, kTags.data(),
};

const KProtocolDictionary* const protocolDictionary = &protocolDictionaryTable;

TagKind dictionaryKind(unsigned char id) { return id < protocolDictionaryTable.tagCount ? kTags[id].kind : KIND_NONE; }
