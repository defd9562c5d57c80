// dir_scan.h -- the scan of the data directory that every store operation
// (and keyd-sim's check of a commit) shares, so that they match the same
// entries: "." and ".." never, a path beyond 255 characters never.
#ifndef TRANSACTION_DIR_SCAN_H
#define TRANSACTION_DIR_SCAN_H

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"

// Calls act(path, name, inode) for every entry whose path ends in the
// suffix ("" matches every entry), in directory order, as soon as the scan
// meets it. The inode is the directory entry's own (d_ino): a rename over
// the name or a removal changes it without a call per entry. false, with
// errno set and logged at error priority, when the directory cannot be
// opened or reading it fails: the entries met so far were acted on, the
// others not, so a caller that changes the directory must stop.
// type is the entry's d_type: DT_REG, DT_DIR ..., or DT_UNKNOWN where the
// file system does not say (an lstat then tells). It is what the entry was
// when the scan met it; the name may be replaced since.
template <typename Act>
bool scanDataDirEntries(const char* suffix, Act act) {
    FileOps& ops = fileOps();
    const size_t suffixLen = strlen(suffix);
    DIR* dir = ops.opendir(dataDir());
    if (dir == nullptr) {
        const int err = errno;
        cKlog::getLog("cTransaction").error("Cannot open the data directory %s: %s", dataDir(), strerror(err));
        errno = err;
        return false;
    }
    cRecordPath path;
    int err = 0;
    for (;;) {
        // readdir gives null both at the end and on an error: only errno
        // tells them apart.
        errno = 0;
        const dirent* entry = ops.readdir(dir);
        if (entry == nullptr) {
            err = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (!path.set(name)) continue;
        const size_t len = path.size();
        if (len >= suffixLen && memcmp(path.c_str() + len - suffixLen, suffix, suffixLen) == 0) {
            act(path.c_str(), name, entry->d_ino, entry->d_type);
        }
    }
    ops.closedir(dir);
    if (err == 0) return true;
    cKlog::getLog("cTransaction").error("Cannot read the data directory %s: %s", dataDir(), strerror(err));
    errno = err;
    return false;
}

// The same scan, act(path, name, inode) for each entry.
template <typename Act>
bool scanDataDirInodes(const char* suffix, Act act) {
    return scanDataDirEntries(
        suffix, [&](const char* path, const char* name, ino_t inode, unsigned char) { act(path, name, inode); });
}

// The same scan, act(path, name) for each entry.
template <typename Act>
bool scanDataDir(const char* suffix, Act act) {
    return scanDataDirInodes(suffix, [&](const char* path, const char* name, ino_t) { act(path, name); });
}

#endif
