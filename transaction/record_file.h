// record_file.h -- paths, reads and writes of the record files in the data
// directory.
#ifndef TRANSACTION_RECORD_FILE_H
#define TRANSACTION_RECORD_FILE_H

#include <cstddef>

#include "vocabulary/lock_tag.h"

// Paths are formed in 256-byte buffers: at most 255 characters.
constexpr int RECORD_PATH_SIZE = 256;
// The longest data directory path (its final '/' included) with which
// every record's path fits: 243 characters. With a longer one no record
// could be named, so the tool refuses to start.
constexpr size_t DATA_DIR_MAX_LENGTH = RECORD_PATH_SIZE - 1 - (LOCKTAG_TEXT_SIZE - 1) - 2;

// A path in the data directory. The directory part is laid down once, so a
// scan only copies each entry's name behind it.
class cRecordPath {
public:
    cRecordPath();
    // The path becomes data directory + name + suffix. false when that would
    // exceed 255 characters: a cut path could name another file, so callers
    // skip it.
    bool set(const char* name, const char* suffix = "");
    const char* c_str() const { return path; }
    size_t size() const { return len; }

private:
    char path[RECORD_PATH_SIZE];
    size_t dirLen;  // RECORD_PATH_SIZE when the directory alone is too long
    size_t len = 0;
};

// Reads up to MSG_BUFFER_SIZE bytes of the file. Returns the count; -1
// when there is no record: nothing at the path, a link, or an entry that is
// not a regular file (a FIFO, a device, a directory); -2, with errno set,
// when a file is there but cannot be opened or read (EMFILE, ENOMEM, EIO,
// EACCES): that is never "no record". EINTR is retried. Never blocks.
// knownRegular: a scan of the directory has just met the entry as a
// regular file (DT_REG), and the fstat that would tell it again is spared.
// An entry swapped in since is opened as any is (O_NOFOLLOW, O_NONBLOCK):
// its bytes, if it gives any, are no more than a planted file could hold,
// and a read that fails is told apart by an fstat then.
int readRecordFile(const char* path, unsigned char (&buffer)[MSG_BUFFER_SIZE], bool knownRegular = false);

// Writes the bytes as the file at path (the intent file, a port
// file): first to a new file under a unique
// temporary name, then renamed into place, each step synced, the directory
// of path too. Whatever lies at the final name is replaced, never written
// through. false, with no temporary file left, when any step fails,
// including a sync after the rename: the file may then be in place, but is
// not known to be on the disk.
bool writeFileDurably(const char* path, const unsigned char* data, size_t length);
// The same without a sync: the file is in place for readers, but may be
// lost or torn by a crash until syncDataFileSystem has run. For arrived
// records, which the commit makes durable all at once.
bool writeFileReplacing(const char* path, const unsigned char* data, size_t length);

// Makes renames, removals and new names in the data directory durable.
// false, logged at error priority, when the sync fails.
bool syncDataDir();
// Makes every file written in the data directory's file system durable,
// with one call whatever their number. false, logged at error priority,
// when the sync fails; it is never retried. It runs through the writer's
// lock descriptor where this process holds the lock (store_lock.h), so it
// fails for a write-back error of any file written since the lock was
// taken, whenever the kernel met it.
bool syncDataFileSystem();

#endif
