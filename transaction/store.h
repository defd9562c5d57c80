// store.h -- the record files of the data directory: ".s" committed,
// ".a" arrived but not yet committed. The directory is the only state.
#ifndef TRANSACTION_STORE_H
#define TRANSACTION_STORE_H

class KMsg;

// Entries whose path (data directory + name) ends in the two-character
// suffix. Entries whose path would exceed 255 characters are never matched.
int countFiles(const char* suffix);
void removeFiles(const char* suffix);
// Renames each match to the same name ending in toSuffix; returns the number
// of matches, failed renames included.
int renameFiles(const char* fromSuffix, const char* toSuffix);

int countTransactions();
// Removes the committed records, then commits the arrived ones. Returns the
// number of arrived records.
int commitTransactions();
// Stores a record message as its lock's arrived record. Returns its
// transaction number (0 or more), or a negative value when nothing was stored.
int storeTransaction(KMsg* message);
// Prints every committed record with a running number.
void listTransactions();

#endif
