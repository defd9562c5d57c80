// store_test.cpp -- counting, storing, committing and listing record files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>

#include "platform/kmsg/kmsg.h"
#include "tests/test_support.h"
#include "transaction/file_ops.h"
#include "transaction/store.h"

namespace {

std::string dir() { return testDataDir(); }

// The names in the data directory, sorted.
std::vector<std::string> names() {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A record message for the lock ...0n, with the transaction number txnum
// (none when negative) and a lock number.
std::unique_ptr<KMsg> record(unsigned char n, long long txnum, uint32_t lock = 1, bool withTag = true) {
    std::unique_ptr<KMsg> m(new KMsg(MSG_RECORD));
    if (txnum >= 0) m->addTag(KTagFactory::createUInt32(TAG_TXNUM, static_cast<uint32_t>(txnum)));
    unsigned char tag[5] = {0, 0, 0, 0, n};
    if (withTag) m->addTag(KTagFactory::createKTag(TAG_LOCKTAG, tag, 5));
    m->addTag(KTagFactory::createUInt32(TAG_LOCK, lock));
    return m;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearDataDir();
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(StoreTest, SuffixRules) {
    for (const char* name : {"foo.s", ".s", "A.s", "x.S", "y.sa", "z.a", "s", "ss"}) {
        writeFile(dir() + name, "");
    }
    mkdir((dir() + "sub.s").c_str(), 0700);
    EXPECT_EQ(countFiles(".s"), 4);  // foo.s .s A.s and the directory sub.s
    EXPECT_EQ(countTransactions(), 4);
    EXPECT_EQ(countFiles(".a"), 1);  // z.a
    EXPECT_EQ(countFiles("ss"), 1);
    EXPECT_EQ(countFiles("/."), 0);  // "." and ".." never match
    EXPECT_EQ(countFiles(".."), 0);
}

TEST_F(StoreTest, PathsBeyond255CharactersAreSkipped) {
    const size_t room = 255 - dir().size();
    ASSERT_GT(room, 10u);
    const std::string fits = std::string(room - 2, 'f') + ".s";
    const std::string tooLong = std::string(room - 1, 'g') + ".s";
    writeFile(dir() + fits, "");
    writeFile(dir() + tooLong, "");  // the name alone is within NAME_MAX
    EXPECT_EQ(countFiles(".s"), 1);
    // A cut path would end elsewhere: never rename or remove through one.
    EXPECT_EQ(renameFiles(".s", ".a"), 1);
    removeFiles(".a");
    EXPECT_EQ(names(), std::vector<std::string>{tooLong});
}

TEST_F(StoreTest, StoreWritesTheArrivedRecord) {
    auto m = record(0x22, 0);
    EXPECT_EQ(storeTransaction(m.get()), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"0000000022.a"});
    EXPECT_EQ(readFile(dir() + "0000000022.a"), serialise(*m));
    EXPECT_EQ(countTransactions(), 0);  // arrived, not committed

    auto big = record(0x22, 0x7FFFFFFF, 9);
    EXPECT_EQ(storeTransaction(big.get()), 0x7FFFFFFF);
    EXPECT_EQ(readFile(dir() + "0000000022.a"), serialise(*big));
}

TEST_F(StoreTest, ReplacingWithAShorterRecordLeavesNoTail) {
    auto longer = record(5, 1);
    longer->addTag(KTagFactory::createString(TAG_DESC, std::string(900, 'd').c_str()));
    ASSERT_EQ(storeTransaction(longer.get()), 1);
    auto shorter = record(5, 2);
    ASSERT_EQ(storeTransaction(shorter.get()), 2);
    EXPECT_EQ(readFile(dir() + "0000000005.a"), serialise(*shorter));
    EXPECT_EQ(names(), std::vector<std::string>{"0000000005.a"});
}

TEST_F(StoreTest, StoreRefusesWhatItCannotName) {
    KMsg request(MSG_REQUEST);
    request.addTag(KTagFactory::createUInt32(TAG_TXNUM, 1));
    KMsg empty(MSG_RECORD);
    const struct {
        const char* what;
        KMsg* msg;
        std::unique_ptr<KMsg> owned;
        int expected;
    } cases[] = {
        {"null", nullptr, nullptr, -1},
        {"request type", &request, nullptr, -1},
        {"no tags", &empty, nullptr, -1},
        {"no txnum", nullptr, record(1, -1), -1},
        {"txnum 0xFFFFFFFE", nullptr, record(1, 0xFFFFFFFE), -2},
        {"txnum 0x80000000", nullptr, record(1, 0x80000000), INT32_MIN},
        {"no lock tag", nullptr, record(1, 3, 1, false), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storeTransaction(c.msg ? c.msg : c.owned.get()), c.expected);
        EXPECT_TRUE(names().empty());
    }
}

TEST_F(StoreTest, StoreFailsWhenTheDirectoryIsNotWritable) {
    if (geteuid() == 0) {
        // root writes anyway: make the temporary name a directory instead.
        mkdir((dir() + "0000000001.a.tmp").c_str(), 0700);
    } else {
        chmod(dir().c_str(), 0500);
    }
    auto m = record(1, 4);
    EXPECT_EQ(storeTransaction(m.get()), -1);
    chmod(dir().c_str(), 0700);
    EXPECT_FALSE(fileExists(dir() + "0000000001.a"));
}

// File operations that fail at one step, as a full disk or a broken medium does.
enum class Fault { Open, ShortWrite, Write, Fsync, Close, Rename };
Fault fault;
ssize_t faultyWrite(int fd, const void* data, size_t length) {
    if (fault == Fault::ShortWrite) {
        // Half of the record reaches the disk, then the disk is full.
        static bool first = true;
        first = !first;
        if (!first) return systemFileOps().write(fd, data, length / 2);
        errno = ENOSPC;
        return -1;
    }
    if (fault == Fault::Write) {
        errno = ENOSPC;
        return -1;
    }
    return systemFileOps().write(fd, data, length);
}
int faultyOpen(const char* p, int f, mode_t m) {
    if (fault == Fault::Open) return errno = EACCES, -1;
    return systemFileOps().open(p, f, m);
}
int faultyFsync(int fd) { return fault == Fault::Fsync ? (errno = EIO, -1) : systemFileOps().fsync(fd); }
int faultyClose(int fd) {
    int r = systemFileOps().close(fd);
    return fault == Fault::Close ? (errno = EIO, -1) : r;
}
int faultyRename(const char* a, const char* b) {
    return fault == Fault::Rename ? (errno = EXDEV, -1) : systemFileOps().rename(a, b);
}
const FileOps kFaulty = {faultyOpen, faultyWrite, faultyFsync, faultyClose, faultyRename,
                         systemFileOps().unlink};

TEST_F(StoreTest, FailedWriteStoresNothingAndKeepsTheEarlierRecord) {
    auto earlier = record(3, 1, 0xE0);
    ASSERT_EQ(storeTransaction(earlier.get()), 1);
    const std::string before = readFile(dir() + "0000000003.a");
    for (Fault f : {Fault::Open, Fault::ShortWrite, Fault::Write, Fault::Fsync, Fault::Close, Fault::Rename}) {
        SCOPED_TRACE(static_cast<int>(f));
        fault = f;
        setFileOps(&kFaulty);
        auto m = record(3, 2, 0xE1);
        m->addTag(KTagFactory::createString(TAG_DESC, std::string(600, 'd').c_str()));
        const int result = storeTransaction(m.get());
        setFileOps(nullptr);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(names(), std::vector<std::string>{"0000000003.a"});  // no temporary left
        EXPECT_EQ(readFile(dir() + "0000000003.a"), before);
    }
}

TEST_F(StoreTest, CommitReplacesTheCommittedSet) {
    for (unsigned char n : {1, 2, 3}) {
        writeFile(dir() + "000000000" + std::to_string(n) + ".s", "old");
    }
    auto a = record(2, 10);
    auto b = record(4, 11);
    ASSERT_EQ(storeTransaction(a.get()), 10);
    ASSERT_EQ(storeTransaction(b.get()), 11);
    EXPECT_EQ(commitTransactions(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"0000000002.s", "0000000004.s"}));
    EXPECT_EQ(readFile(dir() + "0000000002.s"), serialise(*a));
    EXPECT_EQ(countTransactions(), 2);

    // Nothing arrived: a commit empties the committed set.
    EXPECT_EQ(commitTransactions(), 0);
    EXPECT_TRUE(names().empty());
}

TEST_F(StoreTest, ListingNumbersReadableRecordsOnly) {
    EXPECT_EQ(captureStdout(listTransactions), "");
    auto first = record(1, 1, 0xA1);
    writeFile(dir() + "0000000001.s", serialise(*first));
    writeFile(dir() + "0000000002.s", "garbage");
    mkdir((dir() + "0000000003.s").c_str(), 0700);
    auto second = record(4, 2, 0xA4);
    writeFile(dir() + "0000000004.s", serialise(*second));
    KMsg other(MSG_REQUEST);
    writeFile(dir() + "0000000005.a", serialise(other));

    std::string out = captureStdout(listTransactions);
    // Directory order is not sorted: check each block and the numbering.
    EXPECT_NE(out.find("========== Transaction 1 ==========\nLock   : 0x000000A"), std::string::npos) << out;
    EXPECT_NE(out.find("========== Transaction 2 ==========\nLock   : 0x000000A"), std::string::npos) << out;
    EXPECT_EQ(out.find("Transaction 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Lock   : 0x000000A1\nRef    : \nTAG    : 0x0000000001\n"), std::string::npos);
    EXPECT_NE(out.find("Lock   : 0x000000A4\nRef    : \nTAG    : 0x0000000004\n"), std::string::npos);
    EXPECT_EQ(countTransactions(), 4);  // the banner counts the unreadable ones too

    const std::string block =
        "Lock   : 0x000000A1\nRef    : \nTAG    : 0x0000000001\nLockLat: 0x00000000\n"
        "LockLon: 0x00000000\nType   : 0\nDesc   : \nLat    : 0x00000000\nLon    : 0x00000000\n"
        "Rad    : 0\nStart  : Thu Jan  1 00:00:00 1970\nEnd    : Thu Jan  1 00:00:00 1970\n\n";
    EXPECT_NE(out.find(block), std::string::npos) << out;
    EXPECT_EQ(out.size(), 2 * (36 + block.size()));
}

TEST_F(StoreTest, ListingShowsForeignTypesWithDefaults) {
    KMsg other(MSG_REQUEST);
    other.addTag(KTagFactory::createUInt32(TAG_LOCK, 5));
    writeFile(dir() + "x.s", serialise(other));
    std::string out = captureStdout(listTransactions);
    EXPECT_EQ(out.substr(0, 56), "========== Transaction 1 ==========\nLock   : 0x12345678\n");
}

TEST_F(StoreTest, RecordOf1024BytesIsWrittenAndListedWhole) {
    // The longest reference text that still fits a 1024-byte record.
    size_t len = 1024;
    std::unique_ptr<KMsg> m;
    for (;; --len) {
        m = record(7, 1);
        m->addTag(KTagFactory::createString(TAG_REF, (std::string(len - 1, 'r') + "E").c_str()));
        if (!serialise(*m).empty()) break;
    }
    ASSERT_EQ(serialise(*m).size(), 1024u);
    ASSERT_EQ(storeTransaction(m.get()), 1);
    ASSERT_EQ(readFile(dir() + "0000000007.a").size(), 1024u);
    ASSERT_EQ(commitTransactions(), 1);
    std::string out = captureStdout(listTransactions);
    EXPECT_NE(out.find("Ref    : " + std::string(127, 'r') + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Lock   : 0x00000001\n"), std::string::npos);
}

}  // namespace
