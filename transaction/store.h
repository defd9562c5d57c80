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
// Makes the arrived records the committed set, so that a crash at any point
// leaves the old set or, once the commit's intent file is on the disk, the
// new one after finishCommit. Returns the number of records committed, or
// -1 when the commit failed (a sync, a removal or a rename): the intent file
// then stays, and the next writing call finishes the commit. Entries ending
// in ".a" that are no regular file are no records and stay as they are.
int commitTransactions();
// Finishes a commit that its intent file shows was cut short, and removes
// the temporary files that a crash left. Returns the number of records it
// committed (0 when none was pending), or -1 when the commit is still
// pending: a step failed, or a record of its set is missing or differs
// (logged, never guessed). A torn or damaged intent file is logged and
// removed: its commit never began, so the old set stands.
int finishCommit();
// Whether an intent file is in the data directory: a commit is under way or
// was cut short, and the committed set may be neither the old nor the new.
bool commitPending();
// Stores a record message as its lock's arrived record. Returns its
// transaction number (0 or more), or a negative value when nothing was stored.
int storeTransaction(KMsg* message);
// Prints every committed record with a running number.
void listTransactions();

#endif
