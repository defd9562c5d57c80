// protocol_dictionary.cpp -- the constant table of message types and tag kinds.
#include "platform/program.h"
#include "vocabulary/vocabulary.h"

namespace {

const unsigned char kZeroList[1] = {0};

const KDictMsgType kMsgTypes[9] = {
    {0, 1, kZeroList}, {1, 1, kZeroList}, {2, 0, nullptr},   {3, 1, kZeroList}, {4, 0, nullptr},
    {5, 0, nullptr},   {6, 0, nullptr},   {7, 1, kZeroList}, {8, 0, nullptr},
};

constexpr TagKind T = KIND_TEXT, U32 = KIND_UINT32, U16 = KIND_UINT16, U8 = KIND_UINT8, B = KIND_BYTES, N = KIND_NONE;

const KDictTag kTags[55] = {
    {0, U32},  {1, T},    {2, T},    {3, T},   {4, T},    {5, T},    {6, T},    {7, T},    {8, T},    {9, T},
    {10, U8},  {11, U8},  {12, U8},  {13, U8}, {14, U32}, {15, U32}, {16, U32}, {17, U32}, {18, U32}, {19, B},
    {20, T},   {21, U8},  {22, U8},  {23, T},  {24, U32}, {25, U8},  {26, U32}, {27, U32}, {28, U32}, {29, U32},
    {30, U32}, {31, U8},  {32, U32}, {33, U8}, {34, U8},  {35, T},   {36, U16}, {37, B},   {38, T},   {39, U32},
    {40, U32}, {41, U16}, {42, U32}, {43, T},  {44, U16}, {45, U8},  {46, N},   {47, T},   {48, B},   {49, B},
    {50, N},   {51, N},   {52, N},   {53, N},  {54, N},
};

}  // namespace

const KProtocolDictionary protocolDictionaryTable = {
    {1, 1}, 9, 55, 0, kMsgTypes, kTags,
};

const KProtocolDictionary* const protocolDictionary = &protocolDictionaryTable;

TagKind dictionaryKind(unsigned char id) { return id < protocolDictionaryTable.tagCount ? kTags[id].kind : KIND_NONE; }
