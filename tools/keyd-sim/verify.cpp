// verify.cpp -- reading back the committed set after a transfer.
#include "tools/keyd-sim/verify.h"

#include <sys/stat.h>

#include <cstring>
#include <map>

#include "transaction/dir_scan.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store_names.h"

namespace {

// A commit whose removals or renames failed (an immutable file, a directory
// under a record's name) still returns its count: only reading the
// directory back shows what it left. The records of the set that are not
// committed with their bytes, each read by its name: where the directory
// cannot be listed.
long notCommitted(const std::vector<StoredRecord>& set) {
    long missing = 0;
    cRecordPath path;
    for (const StoredRecord& r : set) {
        unsigned char buffer[MSG_BUFFER_SIZE];
        const int n = path.set(r.name.c_str(), COMMITTED_SUFFIX) ? readRecordFile(path.c_str(), buffer) : -1;
        if (n < 0 || std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n)) != r.bytes) ++missing;
    }
    return missing;
}

// One scan of the committed names reads the set back: each record of it
// met is read (the scan's type spares an fstat) and compared, and any other
// name that holds a regular file is an old record left (only a regular file
// holds a grant: a directory under such a name is none). false when the
// directory cannot be listed.
bool readBack(const std::vector<StoredRecord>& set, long& missing, long& left) {
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < set.size(); ++i) index[set[i].name + COMMITTED_SUFFIX] = i;
    std::vector<bool> found(set.size(), false);
    left = 0;
    const bool scanned =
        scanDataDirEntries(COMMITTED_SUFFIX, [&](const char* path, const char* name, ino_t, unsigned char type) {
            const auto it = index.find(name);
            if (it == index.end()) {
                struct stat st;
                left +=
                    type == DT_REG || (type == DT_UNKNOWN && fileOps().lstat(path, &st) == 0 && S_ISREG(st.st_mode));
                return;
            }
            unsigned char buffer[MSG_BUFFER_SIZE];
            const int n = readRecordFile(path, buffer, type == DT_REG);
            const std::string& bytes = set[it->second].bytes;
            found[it->second] =
                n >= 0 && static_cast<size_t>(n) == bytes.size() && memcmp(buffer, bytes.data(), bytes.size()) == 0;
        });
    missing = 0;
    for (bool f : found) missing += !f;
    return scanned;
}

}  // namespace

std::string committedSetProblem(const std::vector<StoredRecord>& set) {
    std::string problem;
    long missing = 0;
    long left = 0;
    const bool listed = readBack(set, missing, left);
    // Without the names, each record of the set is read by its own.
    if (!listed) missing = notCommitted(set);
    if (missing > 0) {
        problem = std::to_string(missing) + " of " + std::to_string(set.size()) + " transactions not committed";
    }
    if (!listed) {
        if (!problem.empty()) problem += ", ";
        return problem + "the committed records cannot be listed";
    }
    if (left > 0) {
        if (!problem.empty()) problem += ", ";
        problem += std::to_string(left) + (left == 1 ? " old record left" : " old records left");
    }
    return problem;
}
