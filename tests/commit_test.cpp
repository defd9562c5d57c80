// commit_test.cpp -- the intent file and the finish of a commit cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>
#include <memory>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>

#include "platform/kmsg/kmsg.h"
#include "tests/fault_file_ops.h"
#include "tests/test_support.h"
#include "transaction/commit_intent.h"
#include "transaction/file_ops.h"
#include "transaction/store.h"
#include "transaction/store_names.h"
#include "transaction/store_view.h"
#include "transaction/transaction.h"

namespace {

FaultFileOps faults;

std::string dir() { return testDataDir(); }

IntentEntry entry(const std::string& stem, const std::string& bytes) {
    return {stem, static_cast<unsigned>(bytes.size()),
            crc32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())};
}

TEST(CommitIntentTest, EncodesAndDecodesAnySet) {
    // In name order: the decoder gives the set sorted.
    const std::vector<IntentEntry> set = {entry("0000000001", "one"),
                                          entry(std::string(240, 'n'), std::string(1024, 'r')), entry("x y\nz", "")};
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

// The trailer made right again over changed entries: only the decoder's own
// rules can refuse the file.
std::string retrailed(const std::string& whole) {
    const std::string body = whole.substr(0, whole.rfind("end "));
    char trailer[16];
    snprintf(trailer, sizeof trailer, "end %08X\n",
             static_cast<unsigned>(crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size())));
    return body + trailer;
}

// Entries in any order come out sorted; a name twice, a CRC digit that is
// not upper-case hexadecimal (the trailer recomputed), or a lower-case
// trailer is damage.
TEST(CommitIntentTest, OrderDuplicatesAndDigits) {
    std::vector<IntentEntry> set;
    ASSERT_TRUE(decodeIntent(encodeIntent({entry("102DF22A22", "b"), entry("0000000022", "a")}), set));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].stem, "0000000022");
    EXPECT_EQ(set[1].stem, "102DF22A22");
    EXPECT_FALSE(decodeIntent(encodeIntent({entry("0000000022", "a"), entry("0000000022", "a")}), set));
    EXPECT_FALSE(decodeIntent(encodeIntent({entry("7", "a"), entry("0000000022", "b"), entry("7", "c")}), set));
    // "a" has the CRC E8B7BE43: its digit E in other spellings.
    const std::string whole = encodeIntent({entry("0000000022", "a")});
    ASSERT_NE(whole.find(" E8B7BE43 "), std::string::npos);
    for (const char* digit : {"e", "G", "g", " ", "+", "\xC5"}) {
        std::string changed = whole;
        changed.replace(changed.find(" E8B7BE43 ") + 1, 1, digit);
        EXPECT_FALSE(decodeIntent(retrailed(changed), set)) << digit;
    }
    EXPECT_TRUE(decodeIntent(retrailed(whole), set));
    std::string lower = whole;
    for (size_t i = lower.rfind("end ") + 4; i < lower.size(); ++i) lower[i] = static_cast<char>(tolower(lower[i]));
    ASSERT_NE(lower, whole);  // its trailer holds letters
    EXPECT_FALSE(decodeIntent(lower, set));
}

// Sets of every size across several powers of two, in a shuffled order,
// come out in the order of their names: lock tags' names, short ones, and
// long ones alike in their first 16 bytes, whose order only the whole name
// decides. The entries keep their sizes and CRCs.
TEST(CommitIntentTest, SortByStemOrdersSetsOfEverySize) {
    std::vector<std::string> names;
    for (int i = 0; i < 70; ++i) {
        char name[64];
        switch (i % 3) {
        case 0: snprintf(name, sizeof name, "%010X", static_cast<unsigned>(i * 2654435761u)); break;
        case 1: snprintf(name, sizeof name, "%d", i * 37 % 101); break;
        default: snprintf(name, sizeof name, "0123456789ABCDEF-%d", 97 - i); break;
        }
        names.push_back(name);
    }
    for (size_t n = 0; n <= names.size(); ++n) {
        std::vector<IntentEntry> set;
        for (size_t i = 0; i < n; ++i) {
            const std::string& stem = names[(i * 31 + 7) % n];
            set.push_back({stem, static_cast<unsigned>(stem.size()), static_cast<uint32_t>(stem[0]) * 7u});
        }
        std::vector<std::string> expected;
        expected.reserve(n);
        for (const IntentEntry& e : set) expected.push_back(e.stem);
        std::sort(expected.begin(), expected.end());
        sortByStem(set);
        ASSERT_EQ(set.size(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(set[i].stem, expected[i]) << "a set of " << n << ", entry " << i;
            EXPECT_EQ(set[i].size, set[i].stem.size());
            EXPECT_EQ(set[i].crc, static_cast<uint32_t>(set[i].stem[0]) * 7u);
        }
    }
}

// Names alike in their first 16 bytes are ordered by the rest: the finish
// looks names up in the sorted set, and a name out of order would be taken
// for a record outside it.
TEST(CommitIntentTest, NamesAlikeInTheirFirst16BytesAreSortedWhole) {
    const std::string head = "0123456789ABCDEF";
    std::vector<IntentEntry> set;
    ASSERT_TRUE(decodeIntent(encodeIntent({entry(head + "B", "b"), entry(head + "A", "a"), entry(head, "")}), set));
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0].stem, head);
    EXPECT_EQ(set[1].stem, head + "A");
    EXPECT_EQ(set[2].stem, head + "B");
    // A name twice, apart in the file and behind a name of the same head.
    EXPECT_FALSE(
        decodeIntent(encodeIntent({entry(head + "A", "a"), entry(head + "B", "b"), entry(head + "A", "a")}), set));
}

// An entry whose name leaves the data directory, or could not be a name in
// it, is damage even under a right trailer: its commit would count and
// rename a file outside.
TEST(CommitIntentTest, ANameNoDirectoryEntryCanHaveIsRefused) {
    const std::string whole = encodeIntent({entry("0000000022", "a"), entry("102DF22A22", "b")});
    std::vector<IntentEntry> set;
    ASSERT_TRUE(decodeIntent(whole, set));
    for (const std::string& stem : {std::string("../x"), std::string("../outside/R"), std::string("a/b"),
                                    std::string("/"), std::string("x\0y", 3), std::string()}) {
        SCOPED_TRACE(stem);
        std::string changed = whole;
        const std::string was = " 10 102DF22A22\n";
        changed.replace(changed.find(was), was.size(), " " + std::to_string(stem.size()) + " " + stem + "\n");
        EXPECT_FALSE(decodeIntent(retrailed(changed), set));
    }
}

// The same set as an intent of version 2 would hold it, its CRC right.
std::string asVersion2(const std::string& v1) {
    std::string body = v1.substr(0, v1.rfind("end "));
    body[sizeof "keycmd commit intent " - 1] = '2';
    char trailer[16];
    snprintf(trailer, sizeof trailer, "end %08X\n",
             static_cast<unsigned>(crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size())));
    return body + trailer;
}

// An intent of another version is kept for the program that wrote it:
// never damage, whatever its content after the header.
TEST(CommitIntentTest, AnotherVersionIsNoDamage) {
    const std::string v1 = encodeIntent({entry("2", "new")});
    const struct {
        std::string bytes;
        IntentState state;
        const char* version;
    } cases[] = {
        {v1, IntentState::VALID, ""},
        {asVersion2(v1), IntentState::UNKNOWN_VERSION, "2"},
        {asVersion2(v1).substr(0, 30), IntentState::UNKNOWN_VERSION, "2"},  // its own format may be shorter
        {"keycmd commit intent 12\nwhatever follows", IntentState::UNKNOWN_VERSION, "12"},
        {v1.substr(0, v1.size() - 2), IntentState::DAMAGED, ""},  // a torn version 1
        {"keycmd commit intent 1\nrecords 9\n", IntentState::DAMAGED, ""},
        {"keycmd commit intent \n", IntentState::DAMAGED, ""},
        {"keycmd commit intent 2", IntentState::DAMAGED, ""},  // a torn header
        {"keycmd commit intent 2x\n", IntentState::DAMAGED, ""},
        {"keycmd commit intent 1234567890\n", IntentState::DAMAGED, ""},
        {"", IntentState::DAMAGED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        clearDataDir();
        writeFile(dir() + INTENT_NAME, c.bytes);
        std::vector<IntentEntry> set;
        std::string version = "unset";
        EXPECT_EQ(loadIntent(set, &version), c.state);
        if (c.state != IntentState::VALID) {
            EXPECT_EQ(version, c.version);
        }
    }
    clearDataDir();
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
struct DirSyncFails : FileOps {
    int fsync(int fd) override { return failDirSync(fd); }
} kDirSyncFails;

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
        // The sweep of temporary files is a step of its own.
        {"a stray temporary file",
         [] { intent(), writeFile(dir() + ".0000000002.a.tmp-Ab12Cd", "half"); },
         3,
         {".0000000002.a.tmp-Ab12Cd", "2.s", "3.s", "4.s"},
         true},
        {"an arrived record missing",
         [] { intent(), rm("4.a"); },
         -1,
         {"1.s", "2.a", "2.s", "3.a", "3.s", INTENT_NAME},
         false},
        {"an arrived record with other bytes", [] { intent(), writeFile(dir() + "4.a", "new grank"); }, -1, kStuck,
         false},
        // A directory holds no grant: it does not stop the commit.
        // An empty directory planted at a committed name of the set is no
        // record: it goes, and the rename takes its place.
        {"an empty directory under a committed name",
         [] {
             intent();
             rm("3.s");
             ASSERT_EQ(mkdir((dir() + "3.s").c_str(), 0700), 0);
         },
         3, kNewNames, true},
        {"a directory under a revoked name",
         [] {
             intent();
             rm("1.s");
             ASSERT_EQ(mkdir((dir() + "1.s").c_str(), 0700), 0);
             writeFile(dir() + "1.s/keep", "x");
         },
         3,
         {"1.s", "2.s", "3.s", "4.s"},
         true},
        {"a removal fails", [] { intent(), faults.failAt(FaultFileOps::UNLINK, 1, EIO, "/1.s"), setFileOps(&faults); },
         -1, kStuck, false},
        {"the intent cannot be opened",
         [] { intent(), faults.failAt(FaultFileOps::OPEN, 1, EMFILE, INTENT_NAME), setFileOps(&faults); }, -1, kStuck,
         false},
        {"the intent cannot be read", [] { intent(), faults.failAt(FaultFileOps::READ, 1, EIO), setFileOps(&faults); },
         -1, kStuck, false},
        {"the directory cannot be listed",
         [] { intent(), faults.failAt(FaultFileOps::READDIR, 1, EIO), setFileOps(&faults); }, -1, kStuck, false},
        {"the intent interrupted once",
         [] { intent(), faults.failAt(FaultFileOps::READ, 1, EINTR), setFileOps(&faults); }, 3, kNewNames, true},
        // No intent: it neither stops nor starts a commit.
        {"a directory under the intent's name",
         [] {
             ASSERT_EQ(mkdir((dir() + INTENT_NAME).c_str(), 0700), 0);
             writeFile(dir() + INTENT_NAME + "/keep", "x");
         },
         0,
         {"1.s", "2.a", "2.s", "3.a", "3.s", "4.a", INTENT_NAME},
         false},
        // The removal and the renames were made, but are not known to be on
        // the disk: the intent file stays.
        {"a sync fails", [] { intent(), setFileOps(&kDirSyncFails); }, -1, {"2.s", "3.s", "4.s", INTENT_NAME}, true},
        // A newer program's commit, some of its steps made: kept as it is.
        {"an intent of a newer version, some removals done",
         [] {
             writeFile(dir() + INTENT_NAME,
                       asVersion2(encodeIntent({entry("2", kNew), entry("3", kNew), entry("4", kNew)})));
             rm("1.s");
         },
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
        setFileOps(nullptr);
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
    clearDataDir();
}

// A name that no intent can hold (an empty stem) never enters a commit's
// set: the commit leaves the entry alone, logs it once, and writes an
// intent that its decoder takes, which a finish after a cut completes.
TEST(FinishCommitTest, ANameNoIntentCanHoldStaysOutOfTheCommit) {
    clearDataDir();
    writeFile(dir() + ".a", "planted");
    writeFile(dir() + "9.s", kOld);
    writeFile(dir() + "2.a", kNew);
    // Cut after the intent file: the removal of 9.s fails.
    faults.failAt(FaultFileOps::UNLINK, 1, EIO, "/9.s");
    int result = 0;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&faults);
        result = commitTransactions();
    });
    EXPECT_EQ(result, -1);
    const std::string line = "ERROR cTransaction: Not committed: " + dir() + ".a has no name of a record\n";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    std::vector<IntentEntry> set;
    ASSERT_EQ(loadIntent(set), IntentState::VALID);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].stem, "2");
    EXPECT_EQ(captureLog(cKlog::KLOG_INFO, [] { EXPECT_EQ(finishCommit(), 1); }),
              "INFO cTransaction: Finished the interrupted commit of 1 records\n");
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{".a", "2.s"}));
    EXPECT_EQ(readFile(dir() + ".a"), "planted");
    clearDataDir();
}

// The line that says why a commit cannot be finished names the file that
// is missing or differs, or the one that cannot be read.
TEST(FinishCommitTest, CannotBeFinishedNamesTheFile) {
    const struct {
        std::function<void()> change;
        const char* file;
        const char* reason;  // null: it is missing or differs
    } cases[] = {
        {[] { rm("4.a"); }, "4.s", nullptr},
        {[] { writeFile(dir() + "4.a", "new grank"); }, "4.a", nullptr},
        {[] { rm("3.a"), writeFile(dir() + "3.s", "new granT"); }, "3.s", nullptr},
        // An arrived record that cannot be read is never passed over for
        // its committed name.
        {[] { faults.failAt(FaultFileOps::OPEN, 1, EIO, "/4.a"); }, "4.a", "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        clearDataDir();
        for (const char* n : {"2", "3", "4"}) writeFile(dir() + n + ".a", kNew);
        intent();
        faults.clear();
        c.change();
        CommitReport report;
        const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
            const ScopedFileOps failing(&faults);
            EXPECT_EQ(finishCommit(&report), -1);
        });
        if (c.reason == nullptr) {
            EXPECT_EQ(log, "ERROR cTransaction: The interrupted commit cannot be finished: " + dir() + c.file +
                               " is missing or differs\n");
            EXPECT_EQ(report.reason, "it is missing or differs");
        } else {
            EXPECT_EQ(log, "ERROR cTransaction: Cannot read " + dir() + c.file + ": " + c.reason + "\n");
            EXPECT_EQ(report.reason, c.reason);
        }
        EXPECT_EQ(report.outcome, CommitReport::PENDING);
        EXPECT_EQ(report.entry, dir() + c.file);
    }
    clearDataDir();
}

// A damaged intent file is gone only once its removal is on the disk.
TEST(FinishCommitTest, DroppingADamagedIntentNeedsItsSync) {
    for (bool syncFails : {false, true}) {
        clearDataDir();
        writeFile(dir() + "1.s", kOld);
        writeFile(dir() + INTENT_NAME, "keycmd commit intent 1\nrecords 1\n");
        CommitReport report;
        int result = 0;
        captureLog(cKlog::KLOG_INFO, [&] {
            const ScopedFileOps ops(syncFails ? &kDirSyncFails : nullptr);
            result = finishCommit(&report);
        });
        EXPECT_EQ(result, syncFails ? -1 : 0);
        EXPECT_EQ(report.outcome, syncFails ? CommitReport::PENDING : CommitReport::DROPPED);
        EXPECT_EQ(dataDirNames(), std::vector<std::string>{"1.s"});
    }
    clearDataDir();
}

// A commit whose removal of a record fails renames nothing, keeps its
// intent file and fails; writing calls then finish it once the fault has
// gone.
TEST(FinishCommitTest, FailedRemovalStopsTheCommitUntilResolved) {
    clearDataDir();
    writeFile(dir() + "1.s", kOld);
    writeFile(dir() + "2.a", kNew);
    int result = 0;
    faults.failAt(FaultFileOps::UNLINK, 1, EIO, "/1.s");
    CommitReport report;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&faults);
        result = commitTransactions(&report);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, "ERROR cTransaction: Cannot remove " + dir() + "1.s: Input/output error\n");
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"1.s", "2.a", INTENT_NAME}));
    EXPECT_TRUE(commitPending());
    EXPECT_EQ(report.outcome, CommitReport::PENDING);
    EXPECT_EQ(report.entry, dir() + "1.s");
    EXPECT_EQ(report.reason, "Input/output error");
    captureLog(cKlog::KLOG_INFO, [&] { result = commitTransactions(); });
    EXPECT_EQ(result, 0);  // the earlier set was finished first; nothing arrived since
    EXPECT_EQ(dataDirNames(), std::vector<std::string>{});
}

// Entries under committed names that are not regular files hold no grant:
// a commit leaves them alone and goes on. Where one takes the committed
// name of an arrived record, an empty directory goes; one with entries
// keeps that record out of the set (it stays arrived). The same where the
// file system gives the scan no entry's type.
TEST(FinishCommitTest, DirectoriesUnderCommittedNames) {
    for (bool typesUnknown : {false, true}) {
        SCOPED_TRACE(typesUnknown ? "no types" : "types");
        FaultFileOps ops;
        ops.typesUnknown = typesUnknown;
        const ScopedFileOps scoped(&ops);
        clearDataDir();
        ASSERT_EQ(mkdir((dir() + "1.s").c_str(), 0700), 0);
        writeFile(dir() + "1.s/keep", "x");
        ASSERT_EQ(mkfifo((dir() + "5.s").c_str(), 0600), 0);
        ASSERT_EQ(mkdir((dir() + "2.s").c_str(), 0700), 0);
        writeFile(dir() + "2.a", kNew);
        std::string log = captureLog(cKlog::KLOG_INFO, [] { EXPECT_EQ(commitTransactions(), 1); });
        EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"1.s", "2.s", "5.s"}));
        EXPECT_EQ(readFile(dir() + "2.s"), kNew);
        EXPECT_NE(log.find("ERROR cTransaction: Left alone: " + dir() + "1.s is no record file\n"), std::string::npos);
        EXPECT_NE(log.find("ERROR cTransaction: Left alone: " + dir() + "5.s is no record file\n"), std::string::npos);
        ASSERT_EQ(remove((dir() + "2.s").c_str()), 0);
        ASSERT_EQ(mkdir((dir() + "2.s").c_str(), 0700), 0);
        writeFile(dir() + "2.s/keep", "x");
        writeFile(dir() + "2.a", kNew);
        writeFile(dir() + "3.a", kNew);
        int result = 0;
        log = captureLog(cKlog::KLOG_INFO, [&] { result = commitTransactions(); });
        EXPECT_EQ(result, 1);
        EXPECT_NE(log.find("ERROR cTransaction: Not committed: 2.a, as " + dir() + "2.s is a directory\n"),
                  std::string::npos);
        EXPECT_FALSE(commitPending());
        EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"1.s", "2.a", "2.s", "3.s", "5.s"}));
        clearDataDir();
    }
}

// The sweep takes the store's own temporary files and nothing else.
TEST(FinishCommitTest, SweepTakesOnlyTheStoresTemporaryFiles) {
    clearDataDir();
    const std::vector<std::string> swept = {".0000000001.a.tmp-Ab12Cd", ".102DF22A22.a.tmp-000000",
                                            ".commit.intent.tmp-zZ9aB1"};
    const std::vector<std::string> kept = {
        ".port.tmp-Ab12Cd",         ".0000000001.s.tmp-Ab12Cd", ".102df22a22.a.tmp-Ab12Cd",   ".0000000001.a.tmp-Ab12C",
        ".0000000001.a.tmp-Ab12C-", "0000000001.a.tmp-Ab12Cd",  ".commit.intent.tmp-Ab12Cd.x"};
    for (const std::string& n : swept) writeFile(dir() + n, "half");
    for (const std::string& n : kept) writeFile(dir() + n, "other");
    ASSERT_EQ(mkdir((dir() + ".0000000002.a.tmp-Ab12Cd").c_str(), 0700), 0);
    EXPECT_EQ(sweepTemporaryFiles(), 3);
    std::vector<std::string> left = kept;
    left.push_back(".0000000002.a.tmp-Ab12Cd");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dataDirNames(), left);
    faults.failAt(FaultFileOps::OPENDIR, 1, EMFILE);
    captureLog(cKlog::KLOG_INFO, [] {
        const ScopedFileOps failing(&faults);
        EXPECT_EQ(sweepTemporaryFiles(), -1);
    });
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

namespace {

// Records that the listing can show: a record message for the lock ...0n
// with a lock number.
std::string recordBytes(unsigned char n, uint32_t lockNumber) {
    TestMessage m(MSG_RECORD);
    m.lock(lockTag(0, 0, 0, 0, n)).u32(TAG_LOCK, lockNumber);
    return m.bytes();
}

std::string name(unsigned char n, const char* suffix) { return lockTagString(lockTag(0, 0, 0, 0, n)) + suffix; }

// While a valid intent file is there, readers see the set that it names:
// each record from its arrived file while that holds the entry's bytes,
// else from its committed one; a lock outside the set has none.
TEST(StoreViewTest, ReadersSeeThePendingSet) {
    clearDataDir();
    // Old set: locks 1 (revoked) and 2 (replaced). New set: 2 and 3, where
    // 3 is renamed already and 2 still waits.
    writeFile(dir() + name(1, ".s"), recordBytes(1, 0x1111));
    writeFile(dir() + name(2, ".s"), recordBytes(2, 0x2222));
    writeFile(dir() + name(2, ".a"), recordBytes(2, 0x2BBB));
    writeFile(dir() + name(3, ".s"), recordBytes(3, 0x3BBB));
    writeFile(dir() + INTENT_NAME,
              encodeIntent({entry(name(3, ""), recordBytes(3, 0x3BBB)), entry(name(2, ""), recordBytes(2, 0x2BBB))}));
    EXPECT_EQ(countTransactions(), 2);
    const std::string out = captureStdout(listTransactions);
    EXPECT_EQ(out.find("Lock   : 0x00001111"), std::string::npos) << out;
    EXPECT_EQ(out.find("Lock   : 0x00002222"), std::string::npos) << out;
    EXPECT_LT(out.find("Transaction 1 ==="), out.find("Lock   : 0x00002BBB"));
    EXPECT_LT(out.find("Transaction 2 ==="), out.find("Lock   : 0x00003BBB"));
    std::string loaded = captureStdout([] {
        const cTransaction replaced(lockTag(0, 0, 0, 0, 2));
        EXPECT_TRUE(replaced.recordFound());
        EXPECT_EQ(replaced.lock, 0x2BBBu);
        EXPECT_FALSE(cTransaction(lockTag(0, 0, 0, 0, 1)).recordFound());
    });
    EXPECT_EQ(loaded, "Opened Transaction: " + dir() + name(2, ".a") + "\n");
    cStoreLook look;
    ASSERT_TRUE(lookAtStore(look, false));
    EXPECT_EQ(look.intent, IntentState::VALID);
    EXPECT_EQ(look.missing, "");

    // A record of the set found nowhere is left out, and named.
    ASSERT_EQ(remove((dir() + name(3, ".s")).c_str()), 0);
    EXPECT_EQ(countTransactions(), 1);
    ASSERT_TRUE(lookAtStore(look, false));
    EXPECT_EQ(look.intent, IntentState::VALID);
    EXPECT_EQ(look.missing, dir() + name(3, ".s"));

    // No intent, a damaged one, or one that is no file: the committed files.
    for (const std::function<void()>& change : std::vector<std::function<void()>>{
             [] { rm(INTENT_NAME); },
             [] { writeFile(dir() + INTENT_NAME, "keycmd commit intent 1\n"); },
             [] { rm(INTENT_NAME), mkdir((dir() + INTENT_NAME).c_str(), 0700); },
         }) {
        change();
        EXPECT_EQ(countTransactions(), 2);
        EXPECT_TRUE(cTransaction(lockTag(0, 0, 0, 0, 1)).recordFound());
    }
    EXPECT_FALSE(commitPending());
    clearDataDir();
}

// An intent file that cannot be read: readers show nothing and say why.
TEST(StoreViewTest, AnUnreadableIntentShowsNothing) {
    clearDataDir();
    writeFile(dir() + name(1, ".s"), recordBytes(1, 0x1111));
    writeFile(dir() + INTENT_NAME, encodeIntent({entry(name(1, ""), recordBytes(1, 0x1111))}));
    faults.failAt(FaultFileOps::OPEN, 1, EMFILE, INTENT_NAME);
    int count = -1;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&faults);
        count = countTransactions();
    });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(log,
              "ERROR cTransaction: Cannot read the intent file " + dir() + INTENT_NAME + ": Too many open files\n");
    clearDataDir();
}

// An entry under the intent file's name that is a directory is no commit;
// a commit that cannot put its intent file in its place fails, and says
// which entry stops it.
TEST(StoreViewTest, ADirectoryUnderTheIntentsNameStopsACommitByName) {
    clearDataDir();
    ASSERT_EQ(mkdir((dir() + INTENT_NAME).c_str(), 0700), 0);
    writeFile(dir() + INTENT_NAME + "/keep", "x");
    writeFile(dir() + "2.a", kNew);
    EXPECT_FALSE(commitPending());
    CommitReport report;
    int result = 0;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] { result = commitTransactions(&report); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("ERROR cTransaction: Cannot commit: " + dir() + INTENT_NAME +
                       " is not a regular file, and the intent file cannot take its place: "),
              std::string::npos)
        << log;
    EXPECT_EQ(report.outcome, CommitReport::FAILED);
    EXPECT_EQ(report.entry, dir() + INTENT_NAME);
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"2.a", INTENT_NAME}));
    clearDataDir();
}

// A commit that runs while a reader looks at the committed files: the
// whole commit runs at the reader's first open of a record (a listing), or
// between its two scans of the directory (a count, which reads no record).
struct CommitDuringRead : FileOps {
    bool armed = false;
    bool atScan = false;  // between the scans, not at the first open
    int scans = 0;
    void commitNow() {
        armed = false;
        setFileOps(nullptr);
        EXPECT_EQ(commitTransactions(), 2);
        setFileOps(this);
    }
    int open(const char* path, int flags, mode_t mode) override {
        if (armed && !atScan && (flags & O_CREAT) == 0 && hasSuffix(path, ".s")) commitNow();
        return FileOps::open(path, flags, mode);
    }
    DIR* opendir(const char* path) override {
        if (armed && atScan && ++scans == 2) commitNow();
        return FileOps::opendir(path);
    }
};

// A listing or a count taken while a commit runs shows the old or the new
// set, never a mix.
TEST(StoreViewTest, ALiveCommitShowsTheOldOrTheNewSet) {
    for (bool listing : {true, false}) {
        clearDataDir();
        for (unsigned char n : {1, 2, 3, 4}) writeFile(dir() + name(n, ".s"), recordBytes(n, 0x1000u + n));
        for (unsigned char n : {4, 5}) writeFile(dir() + name(n, ".a"), recordBytes(n, 0x2000u + n));
        CommitDuringRead hook;
        hook.armed = true;
        hook.atScan = !listing;
        const ScopedFileOps during(&hook);
        if (!listing) {
            EXPECT_EQ(countTransactions(), 2);
            EXPECT_FALSE(hook.armed);
            continue;
        }
        const std::string out = captureStdout(listTransactions);
        EXPECT_FALSE(hook.armed);
        for (unsigned char n : {1, 2, 3, 4}) EXPECT_EQ(out.find("0x0000100" + std::to_string(n)), std::string::npos);
        EXPECT_NE(out.find("Lock   : 0x00002004"), std::string::npos) << out;
        EXPECT_NE(out.find("Lock   : 0x00002005"), std::string::npos) << out;
        EXPECT_EQ(out.find("Transaction 3"), std::string::npos) << out;
    }
    clearDataDir();
}

// Sets the data directory's times back, as a store that has rested.
void restDataDir() {
    const timespec past[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir().c_str(), past, 0), 0);
}

// Counts the scans of a look, and commits at the first readdir of the
// scan numbered commitAt (0: never).
struct ScanHook : FileOps {
    int scans = 0;
    int commitAt = 0;
    bool inScan = false;
    DIR* opendir(const char* path) override {
        ++scans;
        inScan = true;
        return FileOps::opendir(path);
    }
    dirent* readdir(DIR* d) override {
        if (inScan && scans == commitAt) {
            inScan = false;
            setFileOps(nullptr);
            EXPECT_EQ(commitTransactions(), 2);
            setFileOps(this);
        }
        inScan = false;
        return FileOps::readdir(d);
    }
};

// A directory whose times are older than their granularity needs one scan:
// a commit during it changes those times, and the look starts again.
TEST(StoreViewTest, ARestedDirectoryIsReadInOneScan) {
    clearDataDir();
    for (unsigned char n : {1, 2, 3, 4}) writeFile(dir() + name(n, ".s"), recordBytes(n, 0x1000u + n));
    for (unsigned char n : {4, 5}) writeFile(dir() + name(n, ".a"), recordBytes(n, 0x2000u + n));
    restDataDir();
    {
        ScanHook hook;
        const ScopedFileOps counting(&hook);
        EXPECT_EQ(readerCount(), 4);
        EXPECT_EQ(hook.scans, 1);
    }
    for (bool withRecords : {false, true}) {
        SCOPED_TRACE(withRecords);
        if (withRecords) {
            clearDataDir();
            for (unsigned char n : {1, 2, 3, 4}) writeFile(dir() + name(n, ".s"), recordBytes(n, 0x1000u + n));
            for (unsigned char n : {4, 5}) writeFile(dir() + name(n, ".a"), recordBytes(n, 0x2000u + n));
        }
        restDataDir();
        ScanHook hook;
        hook.commitAt = 1;
        cStoreLook look;
        {
            const ScopedFileOps during(&hook);
            ASSERT_TRUE(lookAtStore(look, withRecords));
        }
        EXPECT_EQ(look.count, 2);
        EXPECT_GE(hook.scans, 2);
        if (withRecords) {
            ASSERT_EQ(look.entries().size(), 2u);
            for (const LookEntry& e : look.entries()) EXPECT_TRUE(e.record && std::string(look.name(e)).size() == 12);
        }
    }
    clearDataDir();
}

// A writer that changes the store during every look: the look fails with
// EAGAIN and says so, never the last unstable set.
struct RestlessWriter : FileOps {
    int scans = 0;
    DIR* opendir(const char* path) override {
        // Each scan finds another set: a new arrived record, committed.
        setFileOps(nullptr);
        const unsigned char n = static_cast<unsigned char>(++scans);
        writeFile(dir() + name(n, ".a"), recordBytes(n, n));
        EXPECT_EQ(commitTransactions(), 1);
        setFileOps(this);
        return FileOps::opendir(path);
    }
};

TEST(StoreViewTest, AWriterThatNeverRestsIsAnError) {
    clearDataDir();
    RestlessWriter writer;
    cStoreLook look;
    bool ok = true;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps restless(&writer);
        ok = lookAtStore(look, true);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(look.source, ViewSource::FAILED);
    EXPECT_EQ(look.error, EAGAIN);
    EXPECT_TRUE(look.entries().empty());
    EXPECT_EQ(log, "ERROR cTransaction: The records in " + dir() +
                       " changed during each of 8 looks: a writer never rested\n");
    clearDataDir();
}

// A slowed reader beside a writer that commits two sets in turn: each look
// that succeeds is one set whole, its count that set's size, and no look
// gives a mix or a part of one.
struct SlowReader : FileOps {
    int open(const char* path, int flags, mode_t mode) override {
        pause();
        return FileOps::open(path, flags, mode);
    }
    dirent* readdir(DIR* d) override {
        pause();
        return FileOps::readdir(d);
    }
    static void pause() {
        const timespec t = {0, 50L * 1000};
        nanosleep(&t, nullptr);
    }
};

TEST(StoreViewTest, ASlowReaderBesideABusyWriterSeesOneSetWhole) {
    clearDataDir();
    // Set A: locks 1 to 30, lock numbers 0xA00 + n; set B: locks 21 to 40, 0xB00 + n.
    auto stage = [](bool a) {
        for (int n = a ? 1 : 21; n <= (a ? 30 : 40); ++n) {
            const auto lock = static_cast<unsigned char>(n);
            writeFile(dir() + name(lock, ".a"), recordBytes(lock, (a ? 0xA00u : 0xB00u) + lock));
        }
    };
    stage(true);
    ASSERT_EQ(commitTransactions(), 30);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int round = 0; round < 60; ++round) {
            stage(round % 2 == 1);
            if (commitTransactions() < 0) _exit(1);
            const timespec rest = {0, 10L * 1000 * 1000};
            nanosleep(&rest, nullptr);
        }
        _exit(0);
    }
    // One slowed look: an error (the writer never rested), or one set whole.
    auto look = [&]() {
        SlowReader slow;
        cStoreLook seen;
        bool ok = false;
        captureLog(cKlog::KLOG_INFO, [&] {
            const ScopedFileOps slowed(&slow);
            ok = lookAtStore(seen, true);
        });
        if (!ok) {
            EXPECT_EQ(seen.error, EAGAIN);
            return false;
        }
        std::vector<uint32_t> locks;
        for (const LookEntry& e : seen.entries()) {
            EXPECT_TRUE(e.record);
            std::unique_ptr<KMsg> m(KMsg::parseMsg(seen.bytes(e), e.length));
            if (!m) {
                ADD_FAILURE() << "a record of the look does not parse";
                return true;
            }
            locks.push_back(cTransaction(m.get()).lock);
        }
        const bool setA = locks.size() == 30 &&
                          std::all_of(locks.begin(), locks.end(), [](uint32_t l) { return (l & 0xF00) == 0xA00; });
        const bool setB = locks.size() == 20 &&
                          std::all_of(locks.begin(), locks.end(), [](uint32_t l) { return (l & 0xF00) == 0xB00; });
        EXPECT_TRUE(setA || setB) << locks.size() << " records";
        EXPECT_EQ(seen.count, static_cast<int>(locks.size()));
        return true;
    };
    // As many looks as the writer's rounds leave time for: however slow the
    // machine, each is whole or an error, never a mix or a part.
    int whole = 0, failed = 0, status = 0;
    while (waitpid(writer, &status, WNOHANG) == 0) (look() ? whole : failed)++;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // At rest the look succeeds.
    EXPECT_TRUE(look());
    RecordProperty("looks_whole_while_writing", whole);
    RecordProperty("looks_failed_while_writing", failed);
    clearDataDir();
}

}  // namespace
