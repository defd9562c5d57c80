// file_ops.h -- the file operations through which records are written, so
// that tests can make them fail (a full disk, a failed rename).
#ifndef TRANSACTION_FILE_OPS_H
#define TRANSACTION_FILE_OPS_H

#include <sys/types.h>

struct FileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
};

// The operations in use: the system's own unless a test replaced them.
const FileOps& fileOps();
// null restores the system's own.
void setFileOps(const FileOps* ops);
// The system's own operations, for fakes that fail only some calls.
const FileOps& systemFileOps();

#endif
