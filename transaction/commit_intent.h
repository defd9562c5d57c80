// commit_intent.h -- the intent file of a commit: the arrived set that a
// commit is about to make the committed set, so that a commit cut short by
// a crash can be finished at the next start. Format: transaction/STORE.md.
#ifndef TRANSACTION_COMMIT_INTENT_H
#define TRANSACTION_COMMIT_INTENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transaction/store_names.h"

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

// Whether an entry of an intent file can hold the name (a record's name
// without its suffix): not empty, no '/', no NUL. A name that it cannot
// hold never enters a commit's set.
bool intentCanHold(const std::string& stem);

// Sorts the set by name.
void sortByStem(std::vector<IntentEntry>& set);
// The bytes of the intent file for the set.
std::string encodeIntent(const std::vector<IntentEntry>& set);
// false when the bytes are not one whole, undamaged intent file, or when a
// name appears twice. The set comes out sorted by name, in whatever order
// the file holds it.
bool decodeIntent(const std::string& bytes, std::vector<IntentEntry>& set);

// What the data directory holds under the intent file's name.
enum class IntentState {
    NONE,        // nothing: no commit is pending
    VALID,       // a whole intent file: its commit is pending
    DAMAGED,     // a regular file, read whole, that fails its check or is too long
    NOT_A_FILE,  // a directory, link, FIFO or device: no intent, left alone
    UNREADABLE,  // it cannot be read now (EMFILE, ENOMEM, EIO): errno set
    // Headed "keycmd commit intent V" with a version V other than 1: the
    // commit of a newer program, whose steps after the intent may have
    // begun. It is kept (never taken for damage): pending, with its set
    // unknown, until a program that knows its version finishes it.
    UNKNOWN_VERSION,
};
// Reads and decodes the intent file; set holds its entries when VALID,
// version (when given) the header's version when UNKNOWN_VERSION.
// EINTR is retried.
IntentState loadIntent(std::vector<IntentEntry>& set, std::string* version = nullptr);
// The intent file's path in the data directory.
std::string intentPath();

#endif
