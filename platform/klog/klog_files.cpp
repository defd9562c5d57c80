// klog_files.cpp -- appender files opened through checked directories.
#include "platform/klog/klog_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/klog/klog_open.h"

namespace {

// Returns false in every case, so a caller can set why and fail in one return statement.
bool failed(char* why, size_t size, const LogFile& file, const char* what, const char* detail = "") {
    snprintf(why, size, "the file of appender %s: %s%s", file.appender.c_str(), what, detail);
    return false;
}

// A file there already: a regular file of one link with a trusted owner.
bool plainFile(const struct stat& st, const LogFile& file, char* why, size_t size) {
    // Only checkLogFile can meet a link here, since its fstatat does not follow one; openLogFile
    // passes the fstat of an open descriptor.
    if (S_ISLNK(st.st_mode)) return failed(why, size, file, "it is a symbolic link");
    if (!S_ISREG(st.st_mode)) return failed(why, size, file, "it is not a regular file");
    if (st.st_nlink != 1) return failed(why, size, file, "it has more than one link");
    if (st.st_uid != 0 && st.st_uid != geteuid()) return failed(why, size, file, "it is not owned by root");
    return true;
}

// The file's directory, walked and checked; name is set to the file's name.
int checkedDirectory(const LogFile& file, const char*& name, char* why, size_t size) {
    bool absent = false;
    char reason[256] = "";
    const int dir = openTrustedParent(file.path.c_str(), name, absent, reason, sizeof reason);
    // The comma operator runs failed for its text in why and then yields -1, the result that
    // callers test for.
    if (dir < 0) return failed(why, size, file, reason), -1;
    if (file.rolling && sharedDirectory(dir)) {
        close(dir);
        return failed(why, size, file, "others may add names to its directory, where it is renamed and opened again"),
               -1;
    }
    return dir;
}

}  // namespace

bool checkLogFile(const LogFile& file, char* why, size_t size) {
    const char* name = nullptr;
    const int dir = checkedDirectory(file, name, why, size);
    if (dir < 0) return false;
    struct stat st;
    const int examined = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    close(dir);
    if (examined == 0) return plainFile(st, file, why, size);
    if (err == ENOENT) return true;  // made when the log is set up
    return failed(why, size, file, "it cannot be examined: ", strerror(err));
}

bool openLogFile(LogFile& file, std::string& target, char* why, size_t size) {
    const char* name = nullptr;
    const int dir = checkedDirectory(file, name, why, size);
    if (dir < 0) return false;
    // O_NOFOLLOW turns a link as the last name into ELOOP, and O_NONBLOCK makes a FIFO without a
    // reader fail instead of blocking. The umask may still narrow 0644.
    file.fd = openat(dir, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat st;
    bool ok = false;
    if (file.fd < 0 && errno == ELOOP) {
        failed(why, size, file, "it is a symbolic link");
    } else if (file.fd < 0) {
        failed(why, size, file, "it cannot be opened: ", strerror(errno));
    } else if (fstat(file.fd, &st) != 0) {
        failed(why, size, file, "it cannot be examined: ", strerror(errno));
    } else {
        // Judges the descriptor, not the name, so a file swapped in since checkLogFile ran is
        // examined too.
        ok = plainFile(st, file, why, size);
    }
    char entry[64];
    // A rolling file that passed hands dir over to file.dir, and closeLogFiles closes it later.
    // With dir 7 and the name a.log, target is "/proc/self/fd/7/a.log". In all other cases dir is
    // closed here.
    if (ok && file.rolling) {
        file.dir = dir;
        snprintf(entry, sizeof entry, "/proc/self/fd/%d/", dir);
        target = entry;
        target += name;
    } else {
        close(dir);
        snprintf(entry, sizeof entry, "/proc/self/fd/%d", file.fd);
        target = entry;
    }
    // Set only after every check has passed, so an inode of 0 marks an entry that isCheckedLogFile
    // must skip.
    if (ok) {
        file.device = st.st_dev;
        file.inode = st.st_ino;
    }
    return ok;
}

bool isCheckedLogFile(int fd, const std::vector<LogFile>& files) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    for (const LogFile& f : files) {
        if (f.inode != 0 && f.device == st.st_dev && f.inode == st.st_ino) return true;
    }
    return false;
}

// Call this only after log4cpp has opened its targets, because a plain file's target names the
// descriptor closed here. device and inode stay, so isCheckedLogFile still works afterwards.
void releaseLogFiles(std::vector<LogFile>& files) {
    for (LogFile& f : files) {
        if (f.fd >= 0) close(f.fd);
        // Lets closeLogFiles run the release again without closing a number that may since have
        // been reused.
        f.fd = -1;
    }
}

void closeLogFiles(std::vector<LogFile>& files) {
    releaseLogFiles(files);
    for (LogFile& f : files) {
        if (f.dir >= 0) close(f.dir);
        f.dir = -1;
    }
    files.clear();
}
