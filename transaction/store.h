// store.h -- the record files of the data directory: ".s" committed,
// ".a" arrived but not yet committed. The directory is the only state.
#ifndef TRANSACTION_STORE_H
#define TRANSACTION_STORE_H

#include <functional>
#include <string>
#include <vector>

class KMsg;
class cStoreLook;
class cTransaction;

// What a finish or a commit did, for messages that say what to do.
struct CommitReport {
    enum Outcome {
        NOTHING,   // no commit was pending (or the commit succeeded)
        FINISHED,  // an interrupted commit was finished
        DROPPED,   // a damaged intent file was removed: the old set stands
        PENDING,   // a commit is pending: entry holds it back, for reason
        FAILED,    // the commit failed before its intent file: nothing changed
    } outcome = NOTHING;
    int records = 0;     // committed
    std::string entry;   // a path in the data directory (or the directory)
    std::string reason;  // why it holds the commit back
};

// Entries whose path (data directory + name) ends in the two-character
// suffix. Entries whose path would exceed 255 characters are never matched.
// A directory that cannot be listed counts 0, and is logged.
int countFiles(const char* suffix);
void removeFiles(const char* suffix);
// removeFiles that says whether every record is gone: false when the
// directory cannot be listed or a regular file stays (logged). An entry
// of another kind that cannot be removed (a directory with entries) holds
// no record; it is logged only.
bool removeAllFiles(const char* suffix);
// Renames each match to the same name ending in toSuffix; returns the number
// of matches, failed renames included.
int renameFiles(const char* fromSuffix, const char* toSuffix);

// The committed records as a reader sees them: while a valid intent file
// is there, the records of its set that are found (store_view.h).
int countTransactions();
// Makes the arrived records the committed set, so that a crash at any point
// leaves the old set or, once the commit's intent file is on the disk, the
// new one after finishCommit. Returns the number of records committed, or
// -1 when the commit failed: before its intent file was in place (an
// arrived record or the directory could not be read) nothing changed; after
// it (a sync, a removal, a rename) the intent file stays, and the next
// writing call finishes the commit. Entries ending in ".a" that are no
// regular file are no records and stay as they are; so does an entry under
// a committed name that is not a regular file. report, when given, says
// what holds a failed commit back.
int commitTransactions(CommitReport* report = nullptr);
// Finishes a commit that its intent file shows was cut short. Returns the
// number of records it committed (0 when none was pending), or -1 when the
// commit is still pending: the intent file cannot be read, a step failed,
// or a record of its set is missing or differs (logged, never guessed). A
// damaged intent file (read whole, it fails its check) is logged and
// removed: its commit never began, so the old set stands. An entry under
// the intent file's name that is not a regular file is no intent.
int finishCommit(CommitReport* report = nullptr);
// Removes the temporary files of the store that a crash left (its own
// names only, regular files only). Returns how many, or -1 when the
// directory cannot be listed (logged).
int sweepTemporaryFiles();
// Whether a commit may be pending: an intent file is in the data directory
// (a commit is under way or was cut short, and the committed records may be
// neither the old nor the new set), or it cannot be told.
bool commitPending();
// Stores a record message as its lock's arrived record. Returns its
// transaction number (0 or more), or a negative value when nothing was stored.
int storeTransaction(KMsg* message);
// storeTransaction without its check for a pending commit, for a writer
// that storing many records has finished any pending commit once itself
// (keyd-sim's transfer, at its start; one writer at a time): the check
// costs a look at the intent file per record.
int storeArrivedRecord(KMsg* message);
// An entry that the listing counted but could not show, and why.
struct SkippedRecord {
    std::string path;
    std::string reason;
};

// What a listing saw: the count that the banner gives for the same look,
// the records it listed, and the entries it skipped; readable is false
// (errno in error) when the intent file or the data directory could not be
// read, and nothing was listed.
struct ListingSummary {
    bool readable = true;
    int error = 0;
    int count = 0;
    int listed = 0;
    std::vector<SkippedRecord> skipped;
};

// Calls visit for every record of a look (store_view.h), with its running
// number, in the listing's order. Each entry that holds no record it can
// show is logged once: a record that cannot be read at error priority (by
// the look), an entry that is no regular file or holds no message at
// warning priority.
ListingSummary visitLook(const cStoreLook& look,
                         const std::function<void(int number, const cTransaction& record)>& visit);
// Prints every committed record with a running number.
ListingSummary listTransactions();
// The same for the records of a look, and the block of one record.
ListingSummary listLook(const cStoreLook& look);
void printRecordBlock(int n, const cTransaction& record);

#endif
