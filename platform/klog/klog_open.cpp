// klog_open.cpp -- a trusted file, opened through checked directories.
#include "platform/klog/klog_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMaxPath = 4096;

bool failed(char* why, size_t size, const char* format, const char* a, const char* b = "") {
    snprintf(why, size, format, a, b);
    return false;
}

bool trustedOwner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

bool safeDirectory(int fd, const char* dir, char* why, size_t size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return failed(why, size, "the directory %s cannot be examined: %s", dir, strerror(errno));
    if (!trustedOwner(st)) return failed(why, size, "the directory %s is not owned by root", dir);
    // Sticky: others may add entries but not rename or remove ours.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return failed(why, size, "the directory %s is writable by group or others", dir);
    }
    return true;
}

bool safeFile(int fd, char* why, size_t size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return failed(why, size, "it cannot be examined: %s", strerror(errno));
    if (!S_ISREG(st.st_mode)) return failed(why, size, "it is not a regular file", "");
    if (!trustedOwner(st)) return failed(why, size, "it is not owned by root", "");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return failed(why, size, "it is writable by group or others", "");
    return true;
}

// The next directory below dir, named by its path so far; -1 when it fails.
int enterDirectory(int dir, const char* name, const char* sofar, bool& absent, char* why, size_t size) {
    const int next = openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
        absent = errno == ENOENT;
        if (errno == ENOTDIR || errno == ELOOP) {
            failed(why, size, "the directory %s is a link or not a directory", sofar);
        } else {
            failed(why, size, "the directory %s cannot be opened: %s", sofar, strerror(errno));
        }
        return -1;
    }
    if (!safeDirectory(next, sofar, why, size)) {
        close(next);
        return -1;
    }
    return next;
}

// O_NOFOLLOW: a link is refused, not followed; O_NONBLOCK: a FIFO there
// must not hold the program up.
int openLast(int dir, const char* name, bool& absent, char* why, size_t size) {
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        absent = errno == ENOENT;
        if (errno == ELOOP) {
            failed(why, size, "it is a symbolic link", "");
        } else {
            failed(why, size, "it cannot be opened: %s", strerror(errno));
        }
        return -1;
    }
    if (!safeFile(fd, why, size)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The process's root directory. By name "/" an emulator's library prefix
// (qemu-user -L, which runs the armhf tests) stands in for it;
// /proc/self/root is the root itself, and "/" serves where /proc is not
// mounted.
int openRoot() {
    const int fd = open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

int openTrustedParent(const char* path, const char*& name, bool& absent, char* why, size_t whySize) {
    absent = false;
    char sofar[kMaxPath];
    const size_t length = strlen(path);
    if (path[0] != '/') return failed(why, whySize, "its path is not absolute", ""), -1;
    if (length >= sizeof sofar) return failed(why, whySize, "its path is too long", ""), -1;
    const size_t end = static_cast<size_t>(strrchr(path, '/') - path);  // the last slash
    name = path + end + 1;
    if (*name == '\0') return failed(why, whySize, "it names a directory", ""), -1;
    memcpy(sofar, path, length + 1);
    int dir = openRoot();
    if (dir < 0 || !safeDirectory(dir, "/", why, whySize)) {
        if (dir >= 0) close(dir);
        return -1;
    }
    // sofar is cut at each '/' in turn, so that it names the directory
    // being entered; the name below it starts after that slash.
    size_t start = 1;
    for (size_t i = 1; i <= end; ++i) {
        if (i < end && sofar[i] != '/') continue;
        if (i == start) {  // an empty name, as in "//"
            start = i + 1;
            continue;
        }
        sofar[i] = '\0';
        const int next = enterDirectory(dir, sofar + start, sofar, absent, why, whySize);
        sofar[i] = '/';
        close(dir);
        if (next < 0) return -1;
        dir = next;
        start = i + 1;
    }
    return dir;
}

int openTrusted(const char* path, bool& absent, char* why, size_t whySize) {
    const char* name = nullptr;
    const int dir = openTrustedParent(path, name, absent, why, whySize);
    if (dir < 0) return -1;
    const int fd = openLast(dir, name, absent, why, whySize);
    close(dir);
    return fd;
}

bool sharedDirectory(int dir) {
    struct stat st;
    return fstat(dir, &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}
