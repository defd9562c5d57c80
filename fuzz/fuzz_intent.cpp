// fuzz_intent.cpp -- intent files from arbitrary bytes: decoded, and found
// by the recovery as the commit.intent of a private data directory that
// holds an old record, an arrived one and a link to a sentinel file
// outside the directory.
//
// Properties: a decoded set is sorted, has no name twice, no empty name and
// no '/'; encoding it again decodes to the same set; the recovery never
// touches the sentinel, nor follows the link; it reports success only with
// the intent file gone, and failure only with it kept; a finish that
// commits records commits every record of the set with its bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/test_support.h"
#include "transaction/commit_intent.h"
#include "transaction/store.h"

namespace {

std::string sentinelDir;
const char kSentinel[] = "sentinel bytes";

bool sameSet(const std::vector<IntentEntry>& a, const std::vector<IntentEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].stem != b[i].stem || a[i].size != b[i].size || a[i].crc != b[i].crc) return false;
    }
    return true;
}

// The set, when the bytes are a valid intent file.
std::vector<IntentEntry> checkDecoded(const std::string& bytes) {
    std::vector<IntentEntry> set;
    if (!decodeIntent(bytes, set)) return {};
    for (size_t i = 0; i < set.size(); ++i) {
        FUZZ_CHECK(!set[i].stem.empty() && set[i].stem.find('/') == std::string::npos);
        if (i > 0) FUZZ_CHECK(set[i - 1].stem < set[i].stem);
    }
    std::vector<IntentEntry> again;
    FUZZ_CHECK(decodeIntent(encodeIntent(set), again));
    FUZZ_CHECK(sameSet(set, again));
    return set;
}

// After a finish that succeeded, each record of the set is committed with
// its bytes, whatever order the file gave.
bool committedWhole(const std::vector<IntentEntry>& set) {
    for (const IntentEntry& e : set) {
        const std::string bytes = readFile(testDataDir() + e.stem + ".s");
        if (bytes.size() != e.size ||
            crc32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != e.crc) {
            return false;
        }
    }
    return true;
}

void plantState(const std::string& bytes) {
    clearDataDir();
    const std::string dir = testDataDir();
    writeFile(dir + "0000000001.s", "old record");
    writeFile(dir + "0000000002.a", "new record");
    FUZZ_CHECK(symlink((sentinelDir + "sentinel").c_str(), (dir + "0000000003.s").c_str()) == 0);
    FUZZ_CHECK(symlink((sentinelDir + "sentinel").c_str(), (dir + "0000000004.a").c_str()) == 0);
    writeFile(dir + INTENT_NAME, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceStdout();
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/keycmd-fuzz-sentinel.XXXXXX";
    FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr);
    sentinelDir = pattern + "/";
    writeFile(sentinelDir + "sentinel", kSentinel);
    cKlog::init(cKlog::KLOG_ERROR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<IntentEntry> set = checkDecoded(bytes);
    plantState(bytes);
    const int result = finishCommit();
    if (result > 0) FUZZ_CHECK(committedWhole(set));
    FUZZ_CHECK(readFile(sentinelDir + "sentinel") == kSentinel);
    FUZZ_CHECK(dataDirNames().size() >= 3);
    FUZZ_CHECK(fileExists(testDataDir() + INTENT_NAME) == (result < 0));
    struct stat st;
    FUZZ_CHECK(lstat((testDataDir() + "0000000004.a").c_str(), &st) != 0 || S_ISLNK(st.st_mode));
    return 0;
}
