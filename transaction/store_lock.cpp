// store_lock.cpp -- the writer's flock on the data directory.
#include "transaction/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/data_dir.h"
#include "platform/klog/klog.h"

namespace {

// Open for the process's whole life once the lock is taken: the lock
// belongs to this open file description, and closing it would release it.
int held = -1;

// A tenth of a second between tries, ten tries: a reader's shared lock
// lasts two system calls, so only a writer's own lock outlasts them.
constexpr int kTries = 10;
constexpr long kPauseNs = 100L * 1000 * 1000;

// The data directory, for a lock: O_DIRECTORY takes a directory only, so
// nothing planted in its place is opened; O_NONBLOCK never waits on an open.
// Not through the store's file operations: the lock is no file of the
// store, and a test that fails the store's calls counts those only.
int openDataDir() {
    int fd;
    do {
        fd = ::open(dataDir(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockNow(int fd, int how) {
    int r;
    do {
        r = flock(fd, how | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

bool holdWriterLock() {
    if (held >= 0) return true;
    const int fd = openDataDir();
    if (fd < 0) return false;
    for (int attempt = 1;; ++attempt) {
        if (lockNow(fd, LOCK_EX) == 0) {
            held = fd;
            return true;
        }
        if (errno != EWOULDBLOCK || attempt == kTries) break;
        const timespec pause = {0, kPauseNs};
        nanosleep(&pause, nullptr);
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
}

bool lockForWriting() {
    if (holdWriterLock()) return true;
    const int err = errno;
    log4cpp::Category& log = cKlog::getLog("cTransaction");
    if (err == EWOULDBLOCK) {
        log.error("Cannot write the store in %s: another writer holds its lock", dataDir());
    } else {
        log.error("Cannot lock the data directory %s: %s", dataDir(), strerror(err));
    }
    errno = err;
    return false;
}

int writerLockDescriptor() { return held; }

WriterState writerState() {
    if (held >= 0) return WriterState::NONE;
    const int fd = openDataDir();
    if (fd < 0) return WriterState::ERROR;
    WriterState state = WriterState::NONE;
    if (lockNow(fd, LOCK_SH) == 0) {
        flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        state = WriterState::ACTIVE;
    } else {
        state = WriterState::ERROR;
    }
    const int err = errno;
    ::close(fd);  // releases a shared lock that LOCK_UN did not
    errno = err;
    return state;
}

bool writerActive() { return writerState() == WriterState::ACTIVE; }
