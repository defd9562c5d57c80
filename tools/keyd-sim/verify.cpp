// verify.cpp -- reading back the committed set after a transfer.
#include "tools/keyd-sim/verify.h"

#include <sys/stat.h>

#include <set>

#include "transaction/dir_scan.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store_names.h"

namespace {

// A commit whose removals or renames failed (an immutable file, a directory
// under a record's name) still returns its count: only reading the
// directory back shows what it left.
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

long oldRecordsLeft(const std::vector<StoredRecord>& set) {
    std::set<std::string> names;
    for (const StoredRecord& r : set) names.insert(r.name + COMMITTED_SUFFIX);
    long left = 0;
    // Only a regular file holds a grant: a directory under such a name is none.
    const bool scanned = scanDataDir(COMMITTED_SUFFIX, [&](const char* path, const char* name) {
        struct stat st;
        left += names.count(name) == 0 && fileOps().lstat(path, &st) == 0 && S_ISREG(st.st_mode);
    });
    return scanned ? left : -1;
}

}  // namespace

std::string committedSetProblem(const std::vector<StoredRecord>& set) {
    std::string problem;
    if (const long missing = notCommitted(set)) {
        problem = std::to_string(missing) + " of " + std::to_string(set.size()) + " transactions not committed";
    }
    const long left = oldRecordsLeft(set);
    if (left < 0) {
        if (!problem.empty()) problem += ", ";
        return problem + "the committed records cannot be listed";
    }
    if (left > 0) {
        if (!problem.empty()) problem += ", ";
        problem += std::to_string(left) + (left == 1 ? " old record left" : " old records left");
    }
    return problem;
}
