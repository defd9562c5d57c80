// file_ops.h -- every file call of the record store, behind one interface,
// so that a test can make any one of them fail (a full disk, EMFILE, a
// broken medium) or record them (the crash states of a commit).
#ifndef TRANSACTION_FILE_OPS_H
#define TRANSACTION_FILE_OPS_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

// The system's own calls. A test derives from it and overrides the calls it
// fails or records; each keeps the POSIX contract (-1 or null with errno).
class FileOps {
public:
    virtual ~FileOps() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* data, size_t length);
    virtual ssize_t write(int fd, const void* data, size_t length);
    virtual int fsync(int fd);
    // Flushes the whole file system that holds fd: every file written
    // before, whatever their number, in one call.
    virtual int syncfs(int fd);
    virtual int fstat(int fd, struct stat* st);
    virtual int lstat(const char* path, struct stat* st);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int rmdir(const char* path);
    virtual DIR* opendir(const char* path);
    virtual dirent* readdir(DIR* dir);
    virtual int closedir(DIR* dir);
};

// The operations in use: the system's own unless a test replaced them.
FileOps& fileOps();
// null restores the system's own. The object must outlive its use.
void setFileOps(FileOps* ops);
// The system's own operations, for fakes that fail only some calls.
FileOps& systemFileOps();

#endif
