// record_file.h -- paths and reads of the record files in the data directory.
#ifndef TRANSACTION_RECORD_FILE_H
#define TRANSACTION_RECORD_FILE_H

#include <cstddef>

#include "keyclient/vocabulary.h"

// Paths are formed in 256-byte buffers: at most 255 characters.
constexpr int RECORD_PATH_SIZE = 256;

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

// Reads up to MSG_BUFFER_SIZE bytes of the file. Returns the count, or -1
// when the file cannot be opened or reading fails (a directory, say).
int readRecordFile(const char* path, unsigned char (&buffer)[MSG_BUFFER_SIZE]);

#endif
