// store_test.cpp -- counting, storing, committing and listing record files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>

#include "config/config.h"
#include "config/data_dir.h"
#include "platform/kmsg/kmsg.h"
#include "tests/fault_file_ops.h"
#include "tests/test_support.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store.h"
#include "transaction/store_lock.h"
#include "transaction/store_names.h"
#include "transaction/transaction.h"

namespace {

std::string dir() { return testDataDir(); }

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
        useUtc();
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
    EXPECT_EQ(dataDirNames(), std::vector<std::string>{tooLong});
}

TEST_F(StoreTest, StoreWritesTheArrivedRecord) {
    auto m = record(0x22, 0);
    EXPECT_EQ(storeTransaction(m.get()), 0);
    EXPECT_EQ(dataDirNames(), std::vector<std::string>{"0000000022.a"});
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
    EXPECT_EQ(dataDirNames(), std::vector<std::string>{"0000000005.a"});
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
        EXPECT_TRUE(dataDirNames().empty());
    }
}

TEST_F(StoreTest, StoreFailsWhenTheDirectoryIsNotWritable) {
    const bool root = geteuid() == 0;
    if (root) {
        // root writes anyway: a directory at the final name refuses the rename.
        mkdir((dir() + "0000000001.a").c_str(), 0700);
    } else {
        chmod(dir().c_str(), 0500);
    }
    auto m = record(1, 4);
    EXPECT_EQ(storeTransaction(m.get()), -1);
    chmod(dir().c_str(), 0700);
    struct stat st;
    EXPECT_EQ(lstat((dir() + "0000000001.a").c_str(), &st) == 0 && S_ISDIR(st.st_mode), root);
    EXPECT_EQ(dataDirNames(), root ? std::vector<std::string>{"0000000001.a"} : std::vector<std::string>{});
}

// What a hostile entry is made of: a link to a file outside the records, a
// hard link to it, or a FIFO.
enum class Entry { Symlink, HardLink, Fifo };
Entry planted;
bool plantPending = false;

std::string outsideFile() { return dir() + "elsewhere/secret"; }

void plant(const std::string& path) {
    switch (planted) {
    case Entry::Symlink: ASSERT_EQ(symlink(outsideFile().c_str(), path.c_str()), 0); break;
    case Entry::HardLink: ASSERT_EQ(link(outsideFile().c_str(), path.c_str()), 0); break;
    case Entry::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    }
}

// Plants the entry at the name the store is about to create, as a writer
// that guessed the name would.
int plantingOpen(const char* path, int flags, mode_t mode) {
    if (plantPending && (flags & O_CREAT)) {
        plantPending = false;
        plant(path);
    }
    return systemFileOps().open(path, flags, mode);
}
struct Planting : FileOps {
    int open(const char* p, int f, mode_t m) override { return plantingOpen(p, f, m); }
} kPlanting;

TEST_F(StoreTest, HostileEntryAtTheTemporaryName) {
    // Where the entry lies: the name the store chose, the fixed temporary
    // name of earlier versions, the record's final name.
    enum Place { Chosen, Fixed, Final };
    const std::string final = dir() + "0000000009.a";
    for (Place place : {Chosen, Fixed, Final}) {
        for (Entry entry : {Entry::Symlink, Entry::HardLink, Entry::Fifo}) {
            SCOPED_TRACE(std::to_string(place) + "/" + std::to_string(static_cast<int>(entry)));
            clearDataDir();
            mkdir((dir() + "elsewhere").c_str(), 0700);
            writeFile(outsideFile(), "secret");
            planted = entry;
            if (place == Fixed) plant(final + ".tmp");
            if (place == Final) plant(final);
            plantPending = place == Chosen;
            auto m = record(9, 5);
            int result = 0;
            {
                const ScopedFileOps planting(&kPlanting);
                alarm(10);  // a store that opens the FIFO blocks: the alarm fails the test
                result = storeTransaction(m.get());
                alarm(0);
            }
            EXPECT_EQ(result, 5);
            EXPECT_FALSE(plantPending);
            EXPECT_EQ(readFile(outsideFile()), "secret");
            struct stat st;
            ASSERT_EQ(lstat(final.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(readFile(final), serialise(*m));
            EXPECT_EQ(countFiles(".a"), 1);
            // The planted entry is left as it was; only the store's own file moves.
            EXPECT_EQ(dataDirNames().size(), place == Final ? 2u : 3u);
        }
    }
}

TEST_F(StoreTest, RecordModeIs0666UnderTheUmask) {
    const mode_t saved = umask(0);
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        umask(mask);
        auto m = record(1, 1);
        ASSERT_EQ(storeTransaction(m.get()), 1);
        struct stat st;
        ASSERT_EQ(stat((dir() + "0000000001.a").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
    umask(saved);
}

// File operations that fail at one step, as a full disk or a broken medium does.
enum class Fault { Open, ShortWrite, NoProgress, Write, Close, Rename };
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
    if (fault == Fault::NoProgress) return 0;  // writing again would never end
    return systemFileOps().write(fd, data, length);
}
int faultyOpen(const char* p, int f, mode_t m) {
    if (fault == Fault::Open && (f & O_CREAT)) return errno = EACCES, -1;
    return systemFileOps().open(p, f, m);
}
int faultyClose(int fd) {
    int r = systemFileOps().close(fd);
    return fault == Fault::Close ? (errno = EIO, -1) : r;
}
int faultyRename(const char* a, const char* b) {
    return fault == Fault::Rename ? (errno = EXDEV, -1) : systemFileOps().rename(a, b);
}
struct Faulty : FileOps {
    int open(const char* p, int f, mode_t m) override { return faultyOpen(p, f, m); }
    ssize_t write(int fd, const void* d, size_t n) override { return faultyWrite(fd, d, n); }
    int close(int fd) override { return faultyClose(fd); }
    int rename(const char* a, const char* b) override { return faultyRename(a, b); }
} kFaulty;

TEST_F(StoreTest, FailedWriteStoresNothingAndKeepsTheEarlierRecord) {
    auto earlier = record(3, 1, 0xE0);
    ASSERT_EQ(storeTransaction(earlier.get()), 1);
    const std::string before = readFile(dir() + "0000000003.a");
    for (Fault f : {Fault::Open, Fault::ShortWrite, Fault::NoProgress, Fault::Write, Fault::Close, Fault::Rename}) {
        SCOPED_TRACE(static_cast<int>(f));
        fault = f;
        auto m = record(3, 2, 0xE1);
        m->addTag(KTagFactory::createString(TAG_DESC, std::string(600, 'd').c_str()));
        alarm(10);  // a store that keeps writing fails the test
        const int result = (ScopedFileOps(&kFaulty), storeTransaction(m.get()));
        alarm(0);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(dataDirNames(), std::vector<std::string>{"0000000003.a"});  // no temporary left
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
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"0000000002.s", "0000000004.s"}));
    EXPECT_EQ(readFile(dir() + "0000000002.s"), serialise(*a));
    EXPECT_EQ(countTransactions(), 2);

    // Nothing arrived: a commit empties the committed set.
    EXPECT_EQ(commitTransactions(), 0);
    EXPECT_TRUE(dataDirNames().empty());
}

// Each path gives back every descriptor it opens: one run of keycmd goes
// through many of them, and the device allows few descriptors.
TEST_F(StoreTest, EveryPathReleasesItsDescriptors) {
    writeFile(configPath(), "a=1\n");
    auto m = record(7, 3);
    ASSERT_EQ(storeTransaction(m.get()), 3);
    ASSERT_EQ(commitTransactions(), 1);
    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"loading the settings", [] { EXPECT_TRUE(cConfig().load(configPath())); }},
        {"counting", [] { EXPECT_EQ(countTransactions(), 1); }},
        {"listing", [] { EXPECT_NE(captureStdout(listTransactions), ""); }},
        {"loading a record by lock tag", [] { EXPECT_TRUE(cTransaction(lockTag(0, 0, 0, 0, 7)).recordFound()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = openDescriptors();
        c.run();
        EXPECT_EQ(openDescriptors(), before);
    }
}

FaultFileOps faults;

// A committed record that cannot be removed stops the commit before any
// rename: the commit fails, says why, and its intent file stays for the
// next call. A directory under a committed name holds no grant, and stops
// nothing.
TEST_F(StoreTest, FailedRemovalFailsTheCommitBeforeAnyRename) {
    ASSERT_EQ(mkdir((dir() + "ABCDEF0123.s").c_str(), 0700), 0);
    writeFile(dir() + "ABCDEF0123.s/keep", "x");
    writeFile(dir() + "0000000003.s", "old");
    auto a = record(2, 10);
    ASSERT_EQ(storeTransaction(a.get()), 10);
    int count = 0;
    faults.failAt(FaultFileOps::UNLINK, 1, EIO, "0000000003.s");
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&faults);
        count = commitTransactions();
    });
    EXPECT_EQ(count, -1);
    EXPECT_NE(log.find("ERROR cTransaction: Cannot remove " + dir() + "0000000003.s: Input/output error\n"),
              std::string::npos);
    EXPECT_EQ(dataDirNames(),
              (std::vector<std::string>{"0000000002.a", "0000000003.s", "ABCDEF0123.s", "commit.intent"}));
    EXPECT_TRUE(commitPending());
    // Storing finishes the commit first, and fails while it cannot.
    auto b = record(4, 11);
    faults.failAt(FaultFileOps::UNLINK, 1, EIO, "0000000003.s");
    captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&faults);
        EXPECT_EQ(storeTransaction(b.get()), -1);
    });
    EXPECT_FALSE(fileExists(dir() + "0000000004.a"));
    // Without the fault, the next store finishes it.
    captureLog(cKlog::KLOG_INFO, [&] { EXPECT_EQ(storeTransaction(b.get()), 11); });
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"0000000002.s", "0000000004.a", "ABCDEF0123.s"}));
}

// One failed call while the commit reads its arrived set or lists the
// directory: the commit fails before its intent file, and nothing changes.
TEST_F(StoreTest, ACommitThatCannotReadItsSetChangesNothing) {
    const struct {
        FaultFileOps::Call call;
        int k, err;
        const char* path;
        bool typesUnknown;  // the fstat of a read is made only where the scan met no type
    } cases[] = {
        {FaultFileOps::OPEN, 1, EMFILE, "0000000002.a", false},
        {FaultFileOps::OPEN, 1, ENOMEM, "0000000002.a", false},
        {FaultFileOps::FSTAT, 1, EIO, "", true},
        {FaultFileOps::READ, 1, EIO, "", false},
        {FaultFileOps::READ, 1, EIO, "", true},
        {FaultFileOps::OPENDIR, 1, EMFILE, "", false},
        {FaultFileOps::READDIR, 2, EIO, "", false},
        {FaultFileOps::OPEN, 1, EACCES, "0000000003.a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FaultFileOps::name(c.call)) + " " + strerror(c.err) +
                     (c.typesUnknown ? ", no types" : ""));
        clearDataDir();
        for (const char* n : {"0000000001.s", "0000000009.s"}) writeFile(dir() + n, "old");
        for (unsigned char n : {2, 3}) {
            auto m = record(n, n);
            ASSERT_EQ(storeTransaction(m.get()), n);
        }
        const std::vector<std::string> before = dataDirNames();
        faults.failAt(c.call, c.k, c.err, c.path);
        faults.typesUnknown = c.typesUnknown;
        int result = 0;
        const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
            const ScopedFileOps failing(&faults);
            result = commitTransactions();
        });
        faults.typesUnknown = false;
        EXPECT_TRUE(faults.fired);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(dataDirNames(), before);
        EXPECT_NE(log.find(strerror(c.err)), std::string::npos) << log;
    }
}

// Counting and listing: a directory that cannot be listed gives 0 and
// nothing, and says so; a record that cannot be read is logged.
TEST_F(StoreTest, ReadersLogWhatTheyCannotRead) {
    auto m = record(1, 1);
    ASSERT_EQ(storeTransaction(m.get()), 1);
    ASSERT_EQ(commitTransactions(), 1);
    faults.failAt(FaultFileOps::READDIR, 1, EIO);
    int count = -1;
    std::string out;
    std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&faults);
        count = countTransactions();
        faults.failAt(FaultFileOps::OPENDIR, 1, ENOMEM);
        out = captureStdout(listTransactions);
    });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(log, "ERROR cTransaction: Cannot read the data directory " + dir() +
                       ": Input/output error\nERROR cTransaction: Cannot open the data directory " + dir() +
                       ": Cannot allocate memory\n");
    faults.failAt(FaultFileOps::OPEN, 1, EMFILE, "0000000001.s");
    log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&faults);
        EXPECT_FALSE(cTransaction(lockTag(0, 0, 0, 0, 1)).recordFound());
    });
    EXPECT_NE(log.find("ERROR cTransaction: Cannot read " + dir() + "0000000001.s: Too many open files\n"),
              std::string::npos);
}

// Storing and committing give back every descriptor they open, on every
// path: a failed call included.
TEST_F(StoreTest, StoringAndCommittingReleaseTheirDescriptors) {
    writeFile(dir() + "0000000009.s", "old");
    captureLog(cKlog::KLOG_INFO, [] {});  // the logging's own descriptors are not the store's
    // The writer's lock is held for the process's life, as a writer holds it.
    ASSERT_TRUE(holdWriterLock());
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        const int before = openDescriptors();
        auto m = record(static_cast<unsigned char>(failing + 1), 1);
        if (failing == 1) faults.failAt(FaultFileOps::FSYNC, 2, EIO);  // the directory's
        if (failing == 2) faults.failAt(FaultFileOps::WRITE, 1, ENOSPC);
        captureLog(cKlog::KLOG_INFO, [&] {
            const ScopedFileOps ops(failing ? &faults : nullptr);
            storeTransaction(m.get());
            commitTransactions();
        });
        EXPECT_EQ(openDescriptors(), before);
    }
}

int dirSyncFails(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
    return systemFileOps().fsync(fd);
}
struct DirSyncFails : FileOps {
    int fsync(int fd) override { return dirSyncFails(fd); }
} kDirSyncFails;

// A failed sync is a failure, never retried. Storing does not sync (the
// commit makes the arrived set durable); the intent file's sync fails the
// commit.
TEST_F(StoreTest, FailedDirectorySyncFailsTheCommit) {
    auto m = record(1, 7);
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
        const ScopedFileOps failing(&kDirSyncFails);
        EXPECT_EQ(storeTransaction(m.get()), 7);
        EXPECT_EQ(commitTransactions(), -1);
    });
    const std::string line = "ERROR cTransaction: Cannot sync the directory " + dir() + ": Input/output error\n";
    EXPECT_EQ(log, line + "ERROR cTransaction: Cannot write the intent file " + dir() +
                       "commit.intent: Input/output error\n");
    EXPECT_EQ(dataDirNames(), std::vector<std::string>{"0000000001.a"});
}

// The arrived set reaches the disk in one sync of the file system before
// the intent file: when that fails the commit fails at once, with nothing
// changed, and does not try again.
TEST_F(StoreTest, FailedFileSystemSyncFailsTheCommitBeforeTheIntent) {
    writeFile(dir() + "0000000009.s", "old");
    auto m = record(1, 7);
    ASSERT_EQ(storeTransaction(m.get()), 7);
    for (int err : {EIO, ENOSPC}) {
        SCOPED_TRACE(err);
        faults.failAt(FaultFileOps::SYNCFS, 1, err);
        CommitReport report;
        int count = 0;
        const std::string log = captureLog(cKlog::KLOG_INFO, [&] {
            const ScopedFileOps failing(&faults);
            count = commitTransactions(&report);
        });
        EXPECT_EQ(count, -1);
        EXPECT_EQ(faults.calls[FaultFileOps::SYNCFS], 1);
        EXPECT_EQ(faults.calls[FaultFileOps::FSYNC], 0);
        EXPECT_EQ(report.outcome, CommitReport::FAILED);
        EXPECT_EQ(log, "ERROR cTransaction: Cannot sync the file system of " + dir() + ": " + strerror(err) + "\n");
        EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"0000000001.a", "0000000009.s"}));
    }
}

// Flushes (fsync and syncfs) of a transfer, counted, not passed on.
struct FlushCount : FileOps {
    int flushes = 0;
    int fsync(int) override { return ++flushes, 0; }
    int syncfs(int) override { return ++flushes, 0; }
};

int flushesToStoreAndCommit(uint32_t records) {
    clearDataDir();
    for (uint32_t lock = 1; lock <= 3; ++lock) writeFile(dir() + "00000000" + std::to_string(lock) + "0.s", "old");
    FlushCount count;
    const ScopedFileOps counting(&count);
    for (uint32_t i = 0; i < records; ++i) {
        std::unique_ptr<KMsg> m(new KMsg(MSG_RECORD));
        m->addTag(KTagFactory::createUInt32(TAG_TXNUM, i));
        unsigned char tag[5] = {0, 0, static_cast<unsigned char>(i >> 16), static_cast<unsigned char>(i >> 8),
                                static_cast<unsigned char>(i)};
        m->addTag(KTagFactory::createKTag(TAG_LOCKTAG, tag, 5));
        m->addTag(KTagFactory::createUInt32(TAG_LOCK, i));
        if (storeTransaction(m.get()) != static_cast<int>(i)) return -1;
    }
    if (commitTransactions() != static_cast<int>(records)) return -1;
    return count.flushes;
}

// The flushes of a transfer do not grow with its records: the arrived set
// reaches the disk in one call, and the commit adds a fixed few.
TEST_F(StoreTest, FlushesDoNotGrowWithTheRecords) {
    const int hundred = flushesToStoreAndCommit(100);
    const int thousand = flushesToStoreAndCommit(1000);
    ASSERT_GT(hundred, 0);
    EXPECT_LE(hundred, 4);  // one syncfs; the intent file and its directory; the renames
    EXPECT_EQ(thousand, hundred);
    EXPECT_EQ(countFiles(".s"), 1000);
}

// Calls through the seam, counted and passed on.
struct CallCount : FileOps {
    int opens = 0, stats = 0;
    int open(const char* path, int flags, mode_t mode) override { return ++opens, FileOps::open(path, flags, mode); }
    int lstat(const char* path, struct stat* st) override { return ++stats, FileOps::lstat(path, st); }
    int fstat(int fd, struct stat* st) override { return ++stats, FileOps::fstat(fd, st); }
};

// The banner's count reads no record and looks at none, and a listing
// opens each record once: the calls of both do not grow with the records
// beyond that.
TEST_F(StoreTest, ReadersCallOncePerRecordAtMost) {
    clearDataDir();
    for (uint32_t lock = 1; lock <= 100; ++lock) {
        char name[16];
        snprintf(name, sizeof name, "%010u.s", lock);
        writeFile(dir() + name, serialise(*record(static_cast<unsigned char>(lock), 1, lock)));
    }
    CallCount count;
    const ScopedFileOps counting(&count);
    EXPECT_EQ(countTransactions(), 100);
    EXPECT_LE(count.opens, 2);  // the intent file, looked for
    EXPECT_EQ(count.stats, 2);  // the directory itself, before and after
    count.opens = count.stats = 0;
    const std::string out = captureStdout(listTransactions);
    EXPECT_NE(out.find("========== Transaction 100 =========="), std::string::npos);
    EXPECT_LE(count.opens, 100 + 2);
    EXPECT_LE(count.stats, 100 + 2);
}

// Every entry under a final name holds a whole record; every other entry is
// a temporary file that no scan counts. An entry that goes while it is read
// (a commit removed or renamed it) is no fault.
void expectOnlyWholeRecords() {
    for (const std::string& name : dataDirNames()) {
        const bool final = name.size() == 12 && (name.compare(10, 2, ".s") == 0 || name.compare(10, 2, ".a") == 0);
        if (!final) {
            EXPECT_TRUE(name == "commit.intent" || isStoreTemporaryName(name.c_str())) << name;
            continue;
        }
        unsigned char buf[MSG_BUFFER_SIZE];
        int fd = open((dir() + name).c_str(), O_RDONLY);
        if (fd < 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        std::unique_ptr<KMsg> m(KMsg::parseMsg(buf, static_cast<unsigned short>(n < 0 ? 0 : n)));
        ASSERT_TRUE(m && m->type == MSG_RECORD) << name << " holds " << n << " bytes that do not decode";
    }
}

// Two writers store the same locks and commit, over and over, until they are
// killed at a moment that differs from run to run.
TEST_F(StoreTest, KilledWritersLeaveOnlyWholeRecords) {
    unsigned seed = 12345;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        pid_t writers[2];
        for (pid_t& pid : writers) {
            pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (uint32_t lock = 0;; ++lock) {
                    for (unsigned char n = 1; n <= 4; ++n) {
                        auto m = record(n, n, lock);
                        m->addTag(KTagFactory::createString(TAG_DESC, std::string(size_t{200} * n, 'd').c_str()));
                        storeTransaction(m.get());
                    }
                    commitTransactions();
                }
            }
        }
        seed = seed * 1103515245 + 12345;
        const long lifeUs = 1000 + (seed >> 8) % 20000;
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            expectOnlyWholeRecords();
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if ((now.tv_sec - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000 >= lifeUs) break;
        }
        for (pid_t pid : writers) {
            kill(pid, SIGKILL);
            int status;
            waitpid(pid, &status, 0);
        }
        expectOnlyWholeRecords();
    }
    // What a kill left behind does not count: once a commit cut short is
    // finished, the committed set is what the directory shows under final
    // names. (Two writers at once may leave one that cannot be finished: a
    // reader then counts what it lists.)
    captureLog(cKlog::KLOG_INFO, [] { finishCommit(); });
    int committed = 0;
    for (const std::string& name : dataDirNames()) committed += name.size() == 12 && name.compare(10, 2, ".s") == 0;
    if (!commitPending()) {
        EXPECT_EQ(countTransactions(), committed);
    } else {
        const std::string out = captureStdout(listTransactions);
        int listed = 0;
        for (size_t at = 0; (at = out.find("========== Transaction ", at)) != std::string::npos; ++at) ++listed;
        EXPECT_EQ(countTransactions(), listed);
    }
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

// A read told by a scan that the name is a regular file spares its fstat,
// and reads what is there now. A FIFO swapped in under the name since,
// which a writer holds open (its read would wait: EAGAIN), is no record;
// a regular file gives its bytes, a name with nothing there no record.
TEST_F(StoreTest, ReadOfANameMetAsARegularFileTellsWhatIsThereNow) {
    const std::string fifo = dir() + "0000000001.a";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    unsigned char buffer[MSG_BUFFER_SIZE];
    alarm(10);  // a read that waits fails the test
    EXPECT_EQ(readRecordFile(fifo.c_str(), buffer, true), -1);
    EXPECT_EQ(readRecordFile(fifo.c_str(), buffer, false), -1);
    alarm(0);
    close(writer);
    writeFile(dir() + "0000000002.a", "bytes");
    EXPECT_EQ(readRecordFile((dir() + "0000000002.a").c_str(), buffer, true), 5);
    EXPECT_EQ(memcmp(buffer, "bytes", 5), 0);
    EXPECT_EQ(readRecordFile((dir() + "0000000003.a").c_str(), buffer, true), -1);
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

// Storing checks for a pending commit, at the intent file, each time; a
// writer that checked once for its set stores without that look.
TEST_F(StoreTest, StoringArrivedRecordsLooksNotAtTheIntentFile) {
    for (bool check : {true, false}) {
        SCOPED_TRACE(check);
        clearDataDir();
        faults.failAt(FaultFileOps::KINDS, 0, 0, INTENT_NAME);  // counts only the intent file's calls
        {
            const ScopedFileOps counting(&faults);
            for (unsigned char n = 1; n <= 20; ++n) {
                auto m = record(n, n);
                ASSERT_EQ(check ? storeTransaction(m.get()) : storeArrivedRecord(m.get()), n);
            }
        }
        const int looks = faults.calls[FaultFileOps::OPEN] + faults.calls[FaultFileOps::LSTAT];
        EXPECT_EQ(looks, check ? 20 : 0);
        EXPECT_EQ(countFiles(".a"), 20);
    }
}

// A write-back error that another program's sync reported first still
// fails the commit, before its intent file: the commit's syncfs runs
// through the descriptor that the writer opened before it stored a record.
// The data directory is an ext4 image on a loop device, its backing file on
// a full tmpfs: the blocks of the new records cannot be written. Needs root
// and a loop device; it runs in a mount namespace of its own.
class WriteBackErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "not root: a loop device and mount need root";
        if (access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop devices here";
        if (system("command -v losetup mkfs.ext4 dumpe2fs fallocate >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no losetup, mkfs.ext4, dumpe2fs or fallocate";
        // The writer's descriptor must be one of the mounted file system.
        if (writerLockDescriptor() >= 0) GTEST_SKIP() << "this process holds the writer's lock already";
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
        char work[] = "/tmp/keycmd-wb.XXXXXX";
        ASSERT_NE(mkdtemp(work), nullptr);
        back = std::string(work);
        clearDataDir();
        const std::string& dir = testDataDir();
        // The image made elsewhere and copied in whole, then the file
        // system's free blocks punched out of it: its metadata and journal
        // can be written, a new record's blocks cannot once the tmpfs is full.
        const std::string img = back + "/img", made = back + ".img";
        const std::string script =
            "set -e; mount -t tmpfs -o size=40m tmpfs " + back + "; truncate -s 32M " + made +
            "; mkfs.ext4 -q -F -b 4096 -N 256 -J size=4 " + made + "; cp --sparse=never " + made + " " + img + "; rm " +
            made + "; losetup -f --show " + img + " >" + back + "/loop; mount -o commit=1 $(cat " + back + "/loop) " +
            dir + "; sync -f " + dir + "; dumpe2fs $(cat " + back +
            "/loop) 2>/dev/null | sed -n 's/^  Free blocks: //p' | tr ',' '\\n' | tr -d ' ' | grep . |"
            " while IFS=- read -r a b; do fallocate -p -o $((a * 4096)) -l $(((${b:-$a} - a + 1) * 4096)) " +
            img + "; done";
        ASSERT_EQ(system(script.c_str()), 0);
        mounted = true;
    }
    void TearDown() override {
        if (!mounted) return;
        const std::string& dir = testDataDir();
        // Lazily: the writer's lock descriptor stays open on it until the
        // process ends, and the loop device goes with its last user.
        const std::string script =
            "umount -l " + dir + " && losetup -d $(cat " + back + "/loop) && umount -l " + back + " && rmdir " + back;
        EXPECT_EQ(system(script.c_str()), 0);
    }
    std::string back;
    bool mounted = false;
};

TEST_F(WriteBackErrorTest, AnErrorThatAnotherSyncSawFailsTheCommit) {
    const std::string& dir = testDataDir();
    for (unsigned char n = 1; n <= 6; ++n) {
        auto m = record(n, n, n);
        ASSERT_EQ(storeTransaction(m.get()), n);
    }
    // The backing file's free space is gone; another program's syncfs meets
    // the failed write-back and reports it to its own descriptor.
    ASSERT_NE(system(("dd if=/dev/zero of=" + back + "/fill bs=4k 2>/dev/null").c_str()), 0);
    ASSERT_NE(system(("sync -f " + dir + " 2>/dev/null").c_str()), 0);
    // A descriptor opened now is not told: the kernel reports an error
    // once it was seen only to descriptors opened before it.
    const int fresh = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(syncfs(fresh), 0);
    close(fresh);
    CommitReport report;
    int committed = 0;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] { committed = commitTransactions(&report); });
    EXPECT_EQ(committed, -1);
    EXPECT_EQ(report.outcome, CommitReport::FAILED);
    EXPECT_EQ(log.rfind("ERROR cTransaction: Cannot sync the file system of " + dir + ": ", 0), 0u) << log;
    EXPECT_FALSE(fileExists(dir + INTENT_NAME));
    EXPECT_EQ(countFiles(".s"), 0);
}
