// store_view.h -- the committed set as a reader sees it: while a valid
// intent file is there, the set that it names, each record from NAME.a if
// that still holds the entry's bytes, else from NAME.s; otherwise the
// committed record files. keycmd only reads, so between a crash and the
// daemon's next start the directory may hold a mix of the old and the new
// set: a reader that follows the intent sees the new set whole.
#ifndef TRANSACTION_STORE_VIEW_H
#define TRANSACTION_STORE_VIEW_H

#include <functional>
#include <string>
#include <vector>

#include "keyclient/vocabulary.h"
#include "transaction/commit_intent.h"
#include "transaction/record_file.h"

// Where the record of an intent's entry is.
enum IntentRecord {
    RECORD_ARRIVED,      // NAME.a holds the entry's bytes (its rename is still to come)
    RECORD_COMMITTED,    // NAME.a does not, NAME.s does
    RECORD_MISSING,      // neither does: path names NAME.s, or NAME.a when that differs
    RECORD_CANNOT_READ,  // a file could not be read: path names it, errno set
};
// Reads the record of the entry into buffer (entry.size bytes when found);
// path names the file it came from, or the file that the outcome names.
IntentRecord locateIntentRecord(const IntentEntry& entry, unsigned char (&buffer)[MSG_BUFFER_SIZE], cRecordPath& path);

using ViewAct = std::function<void(const char* path, const unsigned char* bytes, int length)>;
// A record of the set that could not be read: its path and errno.
using ViewUnreadable = std::function<void(const char* path, int err)>;

// With a valid intent file (VALID), calls act for every record of its set
// that is found, in name order, and returns VALID; missing (when given)
// receives the path of the first record that is not found. Any other state
// calls nothing: the caller reads the committed files (NONE, NOT_A_FILE,
// DAMAGED) or fails (UNREADABLE, errno set). A record that cannot be read
// is logged and skipped, and handed to unreadable when that is given.
IntentState viewPendingSet(const ViewAct& act, std::string* missing = nullptr,
                           const ViewUnreadable& unreadable = ViewUnreadable());

// The record of the lock named stem as a reader sees it: the byte count,
// -1 when there is none, -2 when it cannot be read (errno set). path names
// the file read.
int readViewRecord(const char* stem, unsigned char (&buffer)[MSG_BUFFER_SIZE], cRecordPath& path);

// One entry as a reader sees it: its path, and its bytes when it is a
// record (a regular file that could be read). err is 0 for a record and
// for an entry that is no regular file, errno for one that could not be
// read.
struct ViewRecord {
    std::string path;
    std::string bytes;
    bool record;
    int err = 0;
};

enum class ViewSource {
    INTENT,     // the records of a pending commit's set that were found
    COMMITTED,  // every entry under a committed name
    FAILED,     // the intent file or the directory could not be read (logged)
};

// The set that a reader sees, read whole before anything is shown: the
// records, and the entries that hold none (a record of a pending set that
// could not be read among them). count, when given, receives the number
// of entries that readerCount gives for the same look. The
// committed files are read until they held still while they were read (the
// same names and files before and after, and no intent file since), so a
// commit that runs meanwhile shows its old or its new set, never a mix; a
// writer that never rests gets a few looks, and the last one stands.
ViewSource readerView(std::vector<ViewRecord>& out, int* count = nullptr);

// The number of entries that readerView would give, from the names alone:
// the committed files are not read (the banner's count). -1 when the
// intent file or the directory could not be read (logged).
int readerCount();

#endif
