// store_names.h -- every name that the record store gives in the data
// directory, and the tests that tell them apart. No other file spells a
// suffix, the intent file's name or the temporary pattern.
//
//   LOCKTAG.s                   a committed record
//   LOCKTAG.a                   an arrived record
//   commit.intent               a commit under way, or cut short
//   .FINAL.tmp-XXXXXX           a file being written under the name FINAL
//                               (LOCKTAG.a or commit.intent), X a letter or digit
#ifndef TRANSACTION_STORE_NAMES_H
#define TRANSACTION_STORE_NAMES_H

#include <cstddef>

constexpr char COMMITTED_SUFFIX[] = ".s";
constexpr char ARRIVED_SUFFIX[] = ".a";
// Both suffixes are this long; a scan compares the end of a path with one.
constexpr size_t SUFFIX_LENGTH = 2;
// It ends in neither suffix, so no record scan ever meets it.
constexpr char INTENT_NAME[] = "commit.intent";
// A temporary name is "." + final name + TEMP_TAG + TEMP_RANDOM_CHARS
// letters or digits; it ends in a letter or digit, so no suffix scan
// matches it.
constexpr char TEMP_TAG[] = ".tmp-";
constexpr int TEMP_RANDOM_CHARS = 6;

// Whether the name ends in the suffix (COMMITTED_SUFFIX or ARRIVED_SUFFIX).
bool hasSuffix(const char* name, const char* suffix);
// Whether name is a temporary name of the store: of an arrived record (10
// upper-case hexadecimal digits + ".a") or of the intent file. Other files
// of that pattern are not the store's, and it leaves them alone.
bool isStoreTemporaryName(const char* name);

#endif
