// commit_test.cpp -- the intent file and the finish of a commit cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>

#include "tests/test_support.h"
#include "transaction/commit_intent.h"
#include "transaction/file_ops.h"
#include "transaction/store.h"

namespace {

std::string dir() { return testDataDir(); }

IntentEntry entry(const std::string& stem, const std::string& bytes) {
    return {stem, static_cast<unsigned>(bytes.size()),
            crc32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())};
}

TEST(CommitIntentTest, EncodesAndDecodesAnySet) {
    const std::vector<IntentEntry> set = {entry("0000000001", "one"), entry("x y\nz", ""),
                                          entry(std::string(240, 'n'), std::string(1024, 'r'))};
    std::vector<IntentEntry> back;
    ASSERT_TRUE(decodeIntent(encodeIntent(set), back));
    ASSERT_EQ(back.size(), set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(back[i].stem, set[i].stem);
        EXPECT_EQ(back[i].size, set[i].size);
        EXPECT_EQ(back[i].crc, set[i].crc);
    }
    EXPECT_TRUE(decodeIntent(encodeIntent({}), back));
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>("123456789"), 9), 0xCBF43926u);
}

// The CRC-32 by its definition, a bit at a time (reflected, polynomial
// 0xEDB88320, all ones in and out).
uint32_t bitwiseCrc32(const unsigned char* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Every length up to a record's 1024 bytes and beyond, from every alignment
// of the first byte: the word-wise CRC's head, body and tail all agree.
TEST(CommitIntentTest, Crc32MatchesItsDefinitionAtEveryLengthAndAlignment) {
    std::vector<unsigned char> bytes(1100 + 8);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length <= 1100; ++length) {
            ASSERT_EQ(crc32(bytes.data() + offset, length), bitwiseCrc32(bytes.data() + offset, length))
                << "offset " << offset << ", length " << length;
        }
    }
}

// The example of the format's document.
TEST(CommitIntentTest, DecodesTheDocumentedExample) {
    std::vector<IntentEntry> set;
    ASSERT_TRUE(
        decodeIntent("keycmd commit intent 1\nrecords 2\n93 3A1F09C2 10 0000000022\n"
                     "93 77D0B1E4 10 102DF22A22\nend 86424FF0\n",
                     set));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[1].stem, "102DF22A22");
    EXPECT_EQ(set[1].size, 93u);
    EXPECT_EQ(set[1].crc, 0x77D0B1E4u);
}

// Cut at every length, or any byte changed: never an intent.
TEST(CommitIntentTest, TornOrDamagedIsRefused) {
    const std::string whole = encodeIntent({entry("0000000001", "one"), entry("0000000002", "two")});
    std::vector<IntentEntry> set;
    for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(decodeIntent(whole.substr(0, n), set)) << n;
    for (size_t i = 0; i < whole.size(); ++i) {
        std::string damaged = whole;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(decodeIntent(damaged, set)) << i;
    }
    EXPECT_FALSE(decodeIntent(whole + "x", set));
}

const std::string kOld = "old grant";
const std::string kNew = "new grant";

// Committed 1, 2, 3 (old); arrived 2, 3, 4 (new); the intent names 2, 3, 4.
// Each case changes this start into a state that a crash or a fault can
// leave, then finishCommit runs.
struct Case {
    const char* what;
    std::function<void()> change;
    int result;                      // of finishCommit
    std::vector<std::string> after;  // the names then
    bool newSet;                     // the .s files hold the new bytes (else the old)
};

void intent() { writeFile(dir() + INTENT_NAME, encodeIntent({entry("2", kNew), entry("3", kNew), entry("4", kNew)})); }
void rm(const char* name) { ASSERT_EQ(remove((dir() + name).c_str()), 0) << name; }
void mv(const char* from, const char* to) { ASSERT_EQ(rename((dir() + from).c_str(), (dir() + to).c_str()), 0); }

int failDirSync(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
    return systemFileOps().fsync(fd);
}
const FileOps kDirSyncFails = {systemFileOps().open,  systemFileOps().write,  failDirSync,
                               systemFileOps().close, systemFileOps().rename, systemFileOps().unlink};

const std::vector<std::string> kOldNames = {"1.s", "2.a", "2.s", "3.a", "3.s", "4.a"};
const std::vector<std::string> kNewNames = {"2.s", "3.s", "4.s"};
const std::vector<std::string> kStuck = {"1.s", "2.a", "2.s", "3.a", "3.s", "4.a", INTENT_NAME};

TEST(FinishCommitTest, EndsWithTheOldOrTheNewSet) {
    const Case cases[] = {
        {"no intent", [] {}, 0, kOldNames, false},
        {"torn intent",
         [] {
             const std::string whole = encodeIntent({entry("2", kNew), entry("3", kNew), entry("4", kNew)});
             writeFile(dir() + INTENT_NAME, whole.substr(0, whole.size() - 3));
         },
         0, kOldNames, false},
        {"intent, nothing done", intent, 3, kNewNames, true},
        {"some removals done", [] { intent(), rm("1.s"); }, 3, kNewNames, true},
        {"some renames done", [] { intent(), rm("1.s"), mv("3.a", "3.s"); }, 3, kNewNames, true},
        {"all renames done", [] { intent(), rm("1.s"), mv("2.a", "2.s"), mv("3.a", "3.s"), mv("4.a", "4.s"); }, 3,
         kNewNames, true},
        {"a stray temporary file", [] { intent(), writeFile(dir() + ".2.a.tmp-Ab12Cd", "half"); }, 3, kNewNames, true},
        {"an arrived record missing",
         [] { intent(), rm("4.a"); },
         -1,
         {"1.s", "2.a", "2.s", "3.a", "3.s", INTENT_NAME},
         false},
        {"an arrived record with other bytes", [] { intent(), writeFile(dir() + "4.a", "new grank"); }, -1, kStuck,
         false},
        {"a removal fails",
         [] {
             intent();
             rm("1.s");
             ASSERT_EQ(mkdir((dir() + "1.s").c_str(), 0700), 0);
             writeFile(dir() + "1.s/keep", "x");
         },
         -1, kStuck, false},
        // The removal was made, but is not known to be on the disk: no rename.
        {"a sync fails",
         [] { intent(), setFileOps(&kDirSyncFails); },
         -1,
         {"2.a", "2.s", "3.a", "3.s", "4.a", INTENT_NAME},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearDataDir();
        writeFile(dir() + "1.s", kOld);
        for (const char* n : {"2", "3"}) writeFile(dir() + n + ".s", kOld);
        for (const char* n : {"2", "3", "4"}) writeFile(dir() + n + ".a", kNew);
        const ScopedFileOps systemAfter(nullptr);  // the case may set its own
        c.change();
        int result = 0;
        const std::string log = captureLog(cKlog::KLOG_INFO, [&] { result = finishCommit(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dataDirNames(), c.after);
        EXPECT_EQ(commitPending(), c.result < 0);
        // A failure always says why.
        if (c.result < 0) {
            EXPECT_NE(log.find("ERROR cTransaction: "), std::string::npos) << log;
        }
        for (const std::string& n : c.after) {
            if (n.size() == 3 && n[2] == 's' && n != "1.s") {
                EXPECT_EQ(readFile(dir() + n), c.newSet ? kNew : kOld) << n;
            }
        }
    }
    // The removal that failed, once resolved: the next call finishes.
    remove((dir() + "1.s/keep").c_str());
    rmdir((dir() + "1.s").c_str());
    clearDataDir();
}

// A commit whose removal fails renames nothing, keeps its intent file and
// fails; writing calls then finish it once the obstacle has gone.
TEST(FinishCommitTest, FailedRemovalStopsTheCommitUntilResolved) {
    clearDataDir();
    ASSERT_EQ(mkdir((dir() + "1.s").c_str(), 0700), 0);
    writeFile(dir() + "1.s/keep", "x");
    writeFile(dir() + "2.a", kNew);
    int result = 0;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] { result = commitTransactions(); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, "ERROR cTransaction: Cannot remove " + dir() + "1.s: Directory not empty\n");
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"1.s", "2.a", INTENT_NAME}));
    EXPECT_TRUE(commitPending());
    ASSERT_EQ(remove((dir() + "1.s/keep").c_str()), 0);
    captureLog(cKlog::KLOG_INFO, [&] { result = commitTransactions(); });
    EXPECT_EQ(result, 0);  // the earlier set was finished first; nothing arrived since
    EXPECT_EQ(dataDirNames(), std::vector<std::string>{});
}

// Directories under committed names: an empty one goes, as a removal
// would take it, also where a record of the set takes its name; one with
// entries fails the commit.
TEST(FinishCommitTest, DirectoriesUnderCommittedNames) {
    clearDataDir();
    ASSERT_EQ(mkdir((dir() + "1.s").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir() + "2.s").c_str(), 0700), 0);
    writeFile(dir() + "2.a", kNew);
    EXPECT_EQ(commitTransactions(), 1);
    EXPECT_EQ(dataDirNames(), std::vector<std::string>{"2.s"});
    EXPECT_EQ(readFile(dir() + "2.s"), kNew);
    ASSERT_EQ(remove((dir() + "2.s").c_str()), 0);
    ASSERT_EQ(mkdir((dir() + "2.s").c_str(), 0700), 0);
    writeFile(dir() + "2.s/keep", "x");
    writeFile(dir() + "2.a", kNew);
    int result = 0;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] { result = commitTransactions(); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, "ERROR cTransaction: Cannot rename " + dir() + "2.a to " + dir() + "2.s: Directory not empty\n");
    EXPECT_TRUE(commitPending());
    clearDataDir();
}

// The listing says why it lists nothing when the data directory cannot be
// opened; its output stays empty.
TEST(FinishCommitTest, ListingLogsADataDirectoryThatCannotBeOpened) {
    clearDataDir();
    const std::string d = dir().substr(0, dir().size() - 1);
    ASSERT_EQ(rename(d.c_str(), (d + ".away").c_str()), 0);
    std::string out;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] { out = captureStdout(listTransactions); });
    ASSERT_EQ(rename((d + ".away").c_str(), d.c_str()), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(log, "ERROR cTransaction: Cannot open the data directory " + dir() + ": No such file or directory\n");
}

}  // namespace
