// verify.h -- after a transfer's commit, whether the committed records
// are exactly the set that was stored.
#ifndef TOOLS_KEYD_SIM_VERIFY_H
#define TOOLS_KEYD_SIM_VERIFY_H

#include <string>
#include <vector>

// One record of the set: its file name without the suffix ("1000000003")
// and the bytes stored for it.
struct StoredRecord {
    std::string name;
    std::string bytes;
};

// Empty when every record of the set is committed as a regular file with
// its stored bytes and no other committed record is left; otherwise what is
// wrong, as "2 of 6 transactions not committed, 1 old record left".
std::string committedSetProblem(const std::vector<StoredRecord>& set);

#endif
