// fault_file_ops.h -- file operations that fail one chosen call: the k-th
// call of one kind, with one errno, as EMFILE, ENOMEM or a broken medium
// would. They count every call, so that a clean run tells how many calls
// of each kind an operation makes. Syncs are not passed on (the data
// directory is a test's own, and no crash follows), which keeps a run of
// thousands of operations within seconds.
#ifndef TESTS_FAULT_FILE_OPS_H
#define TESTS_FAULT_FILE_OPS_H

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "transaction/file_ops.h"

class FaultFileOps : public FileOps {
public:
    enum Call {
        OPEN,
        READ,
        WRITE,
        FSYNC,
        SYNCFS,
        FSTAT,
        LSTAT,
        CLOSE,
        RENAME,
        UNLINK,
        RMDIR,
        OPENDIR,
        READDIR,
        CLOSEDIR,
        KINDS
    };

    static const char* name(Call c) {
        static const char* const kNames[KINDS] = {"open",  "read",    "write",   "fsync",   "syncfs",
                                                  "fstat", "lstat",   "close",   "rename",  "unlink",
                                                  "rmdir", "opendir", "readdir", "closedir"};
        return kNames[c];
    }

    // Fails the k-th call (from 1) of the kind with err; with a path part,
    // only calls on a path that holds it count (and fd calls never fail).
    void failAt(Call c, int k, int err, const std::string& pathPart = "") {
        kind = c;
        when = k;
        error = err;
        onlyPath = pathPart;
        fired = false;
        for (int& n : calls) n = 0;
    }
    void clear() { failAt(KINDS, 0, 0); }

    int calls[KINDS] = {};
    bool fired = false;
    // Entries read as a file system that does not fill d_type gives them:
    // DT_UNKNOWN, so that the store looks at each with a call of its own.
    bool typesUnknown = false;

    int open(const char* p, int f, mode_t m) override { return fail(OPEN, p) ? -1 : FileOps::open(p, f, m); }
    ssize_t read(int fd, void* d, size_t n) override { return fail(READ) ? -1 : FileOps::read(fd, d, n); }
    ssize_t write(int fd, const void* d, size_t n) override { return fail(WRITE) ? -1 : FileOps::write(fd, d, n); }
    int fsync(int) override { return fail(FSYNC) ? -1 : 0; }
    int syncfs(int) override { return fail(SYNCFS) ? -1 : 0; }
    int fstat(int fd, struct stat* st) override { return fail(FSTAT) ? -1 : FileOps::fstat(fd, st); }
    int lstat(const char* p, struct stat* st) override { return fail(LSTAT, p) ? -1 : FileOps::lstat(p, st); }
    // A failed close has released the descriptor all the same (Linux).
    int close(int fd) override {
        const int r = FileOps::close(fd);
        return fail(CLOSE) ? -1 : r;
    }
    int rename(const char* a, const char* b) override { return fail(RENAME, a) ? -1 : FileOps::rename(a, b); }
    int unlink(const char* p) override { return fail(UNLINK, p) ? -1 : FileOps::unlink(p); }
    int rmdir(const char* p) override { return fail(RMDIR, p) ? -1 : FileOps::rmdir(p); }
    DIR* opendir(const char* p) override { return fail(OPENDIR, p) ? nullptr : FileOps::opendir(p); }
    dirent* readdir(DIR* d) override {
        if (fail(READDIR)) return nullptr;
        dirent* e = FileOps::readdir(d);
        if (e != nullptr && typesUnknown) e->d_type = DT_UNKNOWN;
        return e;
    }
    int closedir(DIR* d) override {
        const int r = FileOps::closedir(d);
        return fail(CLOSEDIR) ? -1 : r;
    }

private:
    bool fail(Call c, const char* path = nullptr) {
        if (!onlyPath.empty() && (path == nullptr || strstr(path, onlyPath.c_str()) == nullptr)) return false;
        if (++calls[c] != when || c != kind) return false;
        fired = true;
        errno = error;
        return true;
    }

    Call kind = KINDS;
    int when = 0;
    int error = 0;
    std::string onlyPath;
};

#endif
