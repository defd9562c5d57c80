// dir_scan.h -- the scan of the data directory that every store operation
// (and keyd-sim's check of a commit) shares, so that they match the same
// entries: "." and ".." never, a path beyond 255 characters never.
#ifndef TRANSACTION_DIR_SCAN_H
#define TRANSACTION_DIR_SCAN_H

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "config/data_dir.h"
#include "platform/klog/klog.h"
#include "transaction/record_file.h"

// Calls act(path, name) for every entry whose path ends in the suffix (""
// matches every entry), in directory order, as soon as the scan meets it.
// A directory that cannot be opened yields no entries; with logFailure it
// is logged at error priority.
template <typename Act>
void scanDataDir(const char* suffix, Act act, bool logFailure = false) {
    const size_t suffixLen = strlen(suffix);
    DIR* dir = opendir(dataDir());
    if (dir == nullptr) {
        if (logFailure) {
            cKlog::getLog("cTransaction").error("Cannot open the data directory %s: %s", dataDir(), strerror(errno));
        }
        return;
    }
    cRecordPath path;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (!path.set(name)) continue;
        const size_t len = path.size();
        if (len >= suffixLen && memcmp(path.c_str() + len - suffixLen, suffix, suffixLen) == 0) {
            act(path.c_str(), name);
        }
    }
    closedir(dir);
}

#endif
