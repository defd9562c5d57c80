// record_file.cpp -- paths, reads and writes of the record files.
#include "transaction/record_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "transaction/file_ops.h"
#include "transaction/store_lock.h"
#include "transaction/store_names.h"

namespace {

constexpr int kRandomChars = TEMP_RANDOM_CHARS;
constexpr int kTempAttempts = 100;

// Random letters and digits for a temporary name. O_EXCL makes the name
// safe; the randomness only keeps collisions rare (with another process's
// files, or a crash's leftovers), so the kernel's random bytes seed a
// generator once per process, not once per record: a transfer stores
// thousands. Where the kernel has no random bytes yet (early boot) the
// clock and the process id seed it.
void randomChars(char* out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t state = 0;
    // One writer at a time: a process that forks writes from one side only.
    if (state == 0) {
        if (getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state)) {
            timespec ts = {};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            state = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 32) ^
                    (static_cast<uint64_t>(getpid()) << 20);
        }
        state |= 1;  // xorshift never leaves 0
    }
    for (int i = 0; i < kRandomChars; ++i) {
        // xorshift64*: a different 64-bit value at each step.
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const uint64_t x = state * 0x2545F4914F6CDD1Dull;
        out[i] = kAlphabet[(x >> 32) % (sizeof kAlphabet - 1)];
    }
    out[kRandomChars] = '\0';
}

// Creates a new file under a temporary name beside path: "." + its name +
// ".tmp-" + random characters. The name ends in a letter or digit, so no
// suffix scan matches it. O_EXCL|O_NOFOLLOW: nothing that is already there,
// a link included, is ever opened. Returns the descriptor, or -1.
// A crash between this and the rename leaves the file behind; the store
// sweeps such files before it commits (one writer at a time).
int createTemp(const char* path, char (&temp)[RECORD_PATH_SIZE + 16]) {
    const char* slash = strrchr(path, '/');
    const int dirLen = slash ? static_cast<int>(slash - path + 1) : 0;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        char chars[kRandomChars + 1];
        randomChars(chars);
        int n = snprintf(temp, sizeof temp, "%.*s.%s%s%s", dirLen, path, path + dirLen, TEMP_TAG, chars);
        if (n < 0 || n >= static_cast<int>(sizeof temp)) return -1;
        // 0666 under the umask, as a record file always had.
        int fd = fileOps().open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        ssize_t n = fileOps().write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// A sync through a descriptor of the directory dir: fsync of the directory
// itself, or with wholeFileSystem syncfs of its file system. A failure is
// logged and never retried: after a failed sync the kernel may have dropped
// what it could not write.
// held, when not -1, is a descriptor of dir to sync through, kept open.
bool syncThrough(const char* dir, bool wholeFileSystem, int held = -1) {
    FileOps& ops = fileOps();
    int fd = held >= 0 ? held : ops.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    int failed = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if ((wholeFileSystem ? ops.syncfs(fd) : ops.fsync(fd)) != 0) failed = errno;
        if (fd != held) ops.close(fd);
    }
    if (failed == 0) return true;
    cKlog::getLog("cTransaction")
        .error("Cannot sync %s %s: %s", wholeFileSystem ? "the file system of" : "the directory", dir,
               strerror(failed));
    errno = failed;
    return false;
}

bool syncDir(const char* dir) { return syncThrough(dir, false); }

// Why an open of a record failed: -1 when there is no record at the path
// (nothing there, a link, a path through a file), or when the entry is
// not a regular file (a device or a socket fails its open in its own way);
// -2, errno kept, when a record is there but cannot be read (EMFILE,
// ENOMEM, EIO, EACCES).
int openFailure(const char* path) {
    const int err = errno;
    if (err == ENOENT || err == ELOOP || err == ENOTDIR) return -1;
    struct stat st;
    if (fileOps().lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return -1;
    errno = err;
    return -2;
}

}  // namespace

cRecordPath::cRecordPath() {
    const char* dir = dataDir();
    dirLen = strlen(dir);
    if (dirLen >= RECORD_PATH_SIZE) {
        dirLen = RECORD_PATH_SIZE;
        path[0] = '\0';
    } else {
        memcpy(path, dir, dirLen + 1);
        len = dirLen;
    }
}

bool cRecordPath::set(const char* name, const char* suffix) {
    const size_t n = strlen(name), s = strlen(suffix);
    if (dirLen + n + s >= RECORD_PATH_SIZE) return false;
    memcpy(path + dirLen, name, n);
    memcpy(path + dirLen + n, suffix, s);
    len = dirLen + n + s;
    path[len] = '\0';
    return true;
}

int readRecordFile(const char* path, unsigned char (&buffer)[MSG_BUFFER_SIZE], bool knownRegular) {
    FileOps& ops = fileOps();
    // O_NONBLOCK: opening a FIFO or a device planted under a record's name
    // must not wait for a writer or for the hardware. O_NOFOLLOW: a link
    // under a record's name is no record, wherever it points (a file
    // outside the data directory, a FIFO), and is never opened.
    int fd;
    do {
        fd = ops.open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return openFailure(path);
    struct stat st;
    if (!knownRegular) {
        if (ops.fstat(fd, &st) != 0) {
            const int err = errno;
            ops.close(fd);
            errno = err;
            return -2;
        }
        if (!S_ISREG(st.st_mode)) {
            ops.close(fd);
            return -1;
        }
    }
    // One read: a regular file never blocks, and gives everything up to the
    // buffer's size, or up to its end.
    ssize_t n;
    do {
        n = ops.read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    // A FIFO swapped in under the name fails its read (EAGAIN): no record.
    const bool other = n < 0 && knownRegular && ops.fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
    // The bytes are read: closing a descriptor opened for reading cannot lose them.
    ops.close(fd);
    errno = err;
    if (other) return -1;
    return n < 0 ? -2 : static_cast<int>(n);
}

namespace {

// Writes the bytes under a temporary name beside path and renames it into
// place; with sync, the file is synced before the rename. false, with no
// temporary file left, when a step fails.
bool writeAndRename(const char* path, const unsigned char* data, size_t length, bool sync) {
    FileOps& ops = fileOps();
    char temp[RECORD_PATH_SIZE + 16];
    int fd = createTemp(path, temp);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data, length) && (!sync || ops.fsync(fd) == 0);
    ok = ops.close(fd) == 0 && ok;
    // rename replaces the entry at the final name, whatever it is (a link,
    // a FIFO), and never follows it.
    if (ok) ok = ops.rename(temp, path) == 0;
    if (!ok) {
        const int err = errno;
        ops.unlink(temp);
        errno = err;
    }
    return ok;
}

}  // namespace

bool writeFileReplacing(const char* path, const unsigned char* data, size_t length) {
    return writeAndRename(path, data, length, false);
}

bool writeFileDurably(const char* path, const unsigned char* data, size_t length) {
    if (!writeAndRename(path, data, length, true)) return false;
    // The new name is durable only with its directory.
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return syncDir(".");
    char dir[RECORD_PATH_SIZE + 1];
    const int n = snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path + 1), path);
    return n > 0 && n < static_cast<int>(sizeof dir) && syncDir(dir);
}

bool syncDataDir() { return syncDir(dataDir()); }

// syncfs reports a write-back error of the file system only to a
// descriptor opened before it (since Linux 5.8 each file system keeps one
// error sequence, s_wb_err, and each open file the point it has seen; an
// error that no one has seen yet is reported to later opens too, one that
// another program's sync has seen is not). The writer's lock descriptor
// was opened before this process stored any record, so an arrived record
// whose write-back failed at any time since, flushed by the kernel on its
// own or by another program's sync, fails this call.
bool syncDataFileSystem() { return syncThrough(dataDir(), true, writerLockDescriptor()); }
