// commit_intent.h -- the intent file of a commit: the arrived set that a
// commit is about to make the committed set, so that a commit cut short by
// a crash can be finished at the next start. Format: transaction/STORE.md.
#ifndef TRANSACTION_COMMIT_INTENT_H
#define TRANSACTION_COMMIT_INTENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The intent file's name in the data directory. It ends in neither ".s" nor
// ".a", so no record scan ever meets it.
constexpr char INTENT_NAME[] = "commit.intent";
// A longer intent file is damaged: no commit writes one (the commit refuses
// a set that would need more), and a planted one is never read whole.
constexpr size_t INTENT_MAX_SIZE = 1024 * 1024;

// One record of the set: its name without the suffix, the size and the
// CRC-32 of its bytes.
struct IntentEntry {
    std::string stem;
    unsigned size;
    uint32_t crc;
};

// CRC-32 (the polynomial of zlib and Ethernet) of the bytes.
uint32_t crc32(const unsigned char* data, size_t length);

// The bytes of the intent file for the set.
std::string encodeIntent(const std::vector<IntentEntry>& set);
// false when the bytes are not one whole, undamaged intent file.
bool decodeIntent(const std::string& bytes, std::vector<IntentEntry>& set);

#endif
