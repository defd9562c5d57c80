// record_file.h -- paths and reads of the record files in the data directory.
#ifndef TRANSACTION_RECORD_FILE_H
#define TRANSACTION_RECORD_FILE_H

#include "keyclient/vocabulary.h"

// Paths are formed in 256-byte buffers: at most 255 characters.
constexpr int RECORD_PATH_SIZE = 256;

// path = data directory + name + suffix (suffix may be empty). false when
// that would not fit: a cut path could name another file, so callers skip it.
bool recordPath(char (&path)[RECORD_PATH_SIZE], const char* name, const char* suffix);

// Reads up to MSG_BUFFER_SIZE bytes of the file. Returns the count, or -1
// when the file cannot be opened or reading fails (a directory, say).
int readRecordFile(const char* path, unsigned char (&buffer)[MSG_BUFFER_SIZE]);

#endif
