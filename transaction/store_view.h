// store_view.h -- the committed set as a reader sees it: while a valid
// intent file is there, the set that it names, each record from NAME.a if
// that still holds the entry's bytes, else from NAME.s; otherwise the
// committed record files. keycmd only reads, so between a crash and the
// daemon's next start the directory may hold a mix of the old and the new
// set: a reader that follows the intent sees the new set whole.
#ifndef TRANSACTION_STORE_VIEW_H
#define TRANSACTION_STORE_VIEW_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transaction/commit_intent.h"
#include "transaction/record_file.h"
#include "vocabulary/vocabulary.h"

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

// The record of the lock named stem as a reader sees it: the byte count,
// -1 when there is none, -2 when it cannot be read (errno set). path names
// the file read.
int readViewRecord(const char* stem, unsigned char (&buffer)[MSG_BUFFER_SIZE], cRecordPath& path);

enum class ViewSource {
    INTENT,     // the records of a pending commit's set that were found
    COMMITTED,  // every entry under a committed name
    FAILED,     // the store could not be read, or never held still (error)
};

// One entry of a look: its name in the data directory and, for a record,
// its bytes (err 0: an entry that is no regular file; otherwise errno of
// a record that could not be read).
struct LookEntry {
    uint32_t at;          // where its name, then its bytes, lie in the look's buffer
    uint16_t nameLength;  // the name's bytes and its terminator
    uint16_t length;      // the record's bytes
    bool record;
    int16_t err;  // an errno value (they all fit); 12 bytes an entry
};

// One look at the store: the set that a reader sees, verified whole before
// anything is shown, or an error. Each record's bytes lie back to back in
// chunks of 64 KiB, so a look over many records takes little more memory
// than their bytes.
class cStoreLook {
public:
    ViewSource source = ViewSource::FAILED;
    int error = 0;  // errno when FAILED: EAGAIN when the set never held still
    int count = 0;  // the entries the banner counts
    // The intent file that the look met (NONE without one), and the first
    // record of a valid intent's set that was not found ("" when none).
    IntentState intent = IntentState::NONE;
    std::string missing;

    const std::vector<LookEntry>& entries() const { return list; }
    const char* name(const LookEntry& e) const { return reinterpret_cast<const char*>(at(e)); }
    const unsigned char* bytes(const LookEntry& e) const { return at(e) + e.nameLength; }

    void clear();
    // An entry by its path in the data directory: a record with its bytes,
    // or one that holds none.
    void addRecord(const char* path, const unsigned char* data, size_t length);
    void addOther(const char* path, int err);

private:
    static constexpr size_t kChunk = 64 * 1024;
    const unsigned char* at(const LookEntry& e) const { return chunks[e.at / kChunk].get() + e.at % kChunk; }
    void add(const char* path, const unsigned char* data, size_t length, bool record, int err);

    std::vector<LookEntry> list;
    std::vector<std::unique_ptr<unsigned char[]>> chunks;
    size_t used = kChunk;  // in the last chunk
};

// Looks at the store until it held still while it was read: the same
// directory before and after (its change time and modification time, or,
// where those could hide a change made within their granularity, the same
// names and inodes and the same intent on a second look), so a commit that
// runs meanwhile shows its old or its new set, never a mix. withRecords
// false reads no record (the count). false, logged, with look.source
// FAILED: the intent file or the directory could not be read (errno in
// look.error), or the set changed during each of the tries (EAGAIN).
bool lookAtStore(cStoreLook& look, bool withRecords);

// The count of a look that reads no record; -1 when it failed.
int readerCount();

#endif
