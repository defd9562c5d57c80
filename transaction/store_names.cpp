// store_names.cpp -- telling the store's names apart.
#include "transaction/store_names.h"

#include <cstring>

#include "vocabulary/lock_tag.h"

namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
// The letters and digits of a temporary name, whatever the locale.
bool isLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The final names that the store writes through a temporary file.
bool isWrittenName(const char* name, size_t len) {
    const size_t intentLen = sizeof INTENT_NAME - 1;
    if (len == intentLen && memcmp(name, INTENT_NAME, intentLen) == 0) return true;
    const size_t tagLen = LOCKTAG_TEXT_SIZE - 1;
    if (len != tagLen + SUFFIX_LENGTH || memcmp(name + tagLen, ARRIVED_SUFFIX, SUFFIX_LENGTH) != 0) return false;
    for (size_t i = 0; i < tagLen; ++i) {
        if (!isUpperHex(name[i])) return false;
    }
    return true;
}

}  // namespace

bool hasSuffix(const char* name, const char* suffix) {
    const size_t len = strlen(name), n = strlen(suffix);
    return len >= n && memcmp(name + len - n, suffix, n) == 0;
}

bool isStoreTemporaryName(const char* name) {
    const size_t len = strlen(name);
    const size_t tail = sizeof TEMP_TAG - 1 + TEMP_RANDOM_CHARS;
    if (name[0] != '.' || len <= tail + 1) return false;
    if (memcmp(name + len - tail, TEMP_TAG, sizeof TEMP_TAG - 1) != 0) return false;
    for (size_t i = len - TEMP_RANDOM_CHARS; i < len; ++i) {
        if (!isLetterOrDigit(name[i])) return false;
    }
    return isWrittenName(name + 1, len - 1 - tail);
}
