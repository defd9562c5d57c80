// commit_crash_test.cpp -- every state in which a crash can leave a commit,
// built from the file operations of a real commit, and what the recovery
// makes of each.
//
// The commit runs on the real data directory with a file-operation seam
// that records each call. A model of the file system then replays a part of
// the record onto the directory as it was before the commit:
// - ext4 with data=ordered: every prefix of the operations (the journal
//   commits metadata in order; a file's data reaches the disk before the
//   metadata that gives it a name);
// - a weak file system: at each sync, what the syncs so far made durable
//   (an fsync the writes of its file, a directory's fsync every creation,
//   rename and removal, a syncfs everything), and any subset of the rest, a
//   write possibly torn in half. The arrived records, stored unsynced, may
//   so be lost or torn until the commit's syncfs.
// finishCommit then runs on each state, which must end with exactly the old
// committed set or exactly the new one, byte for byte.
//
// The fault matrix fails one call at a time instead: the k-th call of each
// kind, for every k, with each errno that the call can give, in a commit
// and in the recovery from each crash state; a recovery without faults
// follows. Every run must end with the old or the new set, and a call that
// reports success must have committed (or finished) the new set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>

#include "tests/fault_file_ops.h"
#include "tests/test_support.h"
#include "transaction/commit_intent.h"
#include "transaction/file_ops.h"
#include "transaction/record_file.h"
#include "transaction/store.h"

namespace {

using Files = std::map<std::string, std::string>;  // name -> bytes

struct Op {
    enum Kind { CREATE, WRITE, RENAME, UNLINK, SYNC, SYNCFS } kind;
    std::string a, b;  // names (the bytes of a WRITE in b); a SYNC's file, "" a directory
};

std::vector<Op> recorded;
std::map<int, std::string> fdName;  // open files by descriptor; "" a directory

std::string baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int recOpen(const char* path, int flags, mode_t mode) {
    const int fd = systemFileOps().open(path, flags, mode);
    if (fd >= 0) {
        fdName[fd] = (flags & O_DIRECTORY) ? "" : baseName(path);
        if (flags & O_CREAT) recorded.push_back({Op::CREATE, baseName(path), ""});
    }
    return fd;
}
ssize_t recWrite(int fd, const void* data, size_t length) {
    const ssize_t n = systemFileOps().write(fd, data, length);
    if (n > 0) recorded.push_back({Op::WRITE, fdName[fd], std::string(static_cast<const char*>(data), n)});
    return n;
}
int recFsync(int fd) {
    recorded.push_back({Op::SYNC, fdName[fd], ""});
    return systemFileOps().fsync(fd);
}
int recSyncfs(int fd) {
    recorded.push_back({Op::SYNCFS, "", ""});
    return systemFileOps().syncfs(fd);
}
int recRename(const char* from, const char* to) {
    const int r = systemFileOps().rename(from, to);
    if (r == 0) recorded.push_back({Op::RENAME, baseName(from), baseName(to)});
    return r;
}
int recUnlink(const char* path) {
    const int r = systemFileOps().unlink(path);
    if (r == 0) recorded.push_back({Op::UNLINK, baseName(path), ""});
    return r;
}
struct Recording : FileOps {
    int open(const char* p, int f, mode_t m) override { return recOpen(p, f, m); }
    ssize_t write(int fd, const void* d, size_t n) override { return recWrite(fd, d, n); }
    int fsync(int fd) override { return recFsync(fd); }
    int syncfs(int fd) override { return recSyncfs(fd); }
    int rename(const char* a, const char* b) override { return recRename(a, b); }
    int unlink(const char* p) override { return recUnlink(p); }
} kRecording;

void replay(Files& fs, const Op& op) {
    switch (op.kind) {
    case Op::CREATE: fs[op.a]; break;
    case Op::WRITE: fs[op.a] += op.b; break;
    case Op::RENAME:
        if (fs.count(op.a)) {
            fs[op.b] = fs[op.a];
            fs.erase(op.a);
        }
        break;
    case Op::UNLINK: fs.erase(op.a); break;
    case Op::SYNC:
    case Op::SYNCFS: break;
    }
}

Files readDir() {
    Files out;
    if (DIR* d = opendir(testDataDir().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out[n] = readFile(testDataDir() + n);
        }
        closedir(d);
    }
    return out;
}

void materialise(const Files& fs) {
    clearDataDir();
    for (const auto& f : fs) writeFile(testDataDir() + f.first, f.second);
}

Files committed(const Files& fs) {
    Files out;
    for (const auto& f : fs) {
        if (f.first.size() > 2 && f.first.compare(f.first.size() - 2, 2, ".s") == 0) out.insert(f);
    }
    return out;
}

std::string record(int lock, const std::string& generation) {
    return "record of lock " + std::to_string(lock) + ", " + generation;
}
std::string lockName(int lock, const char* suffix) {
    char name[16];
    snprintf(name, sizeof name, "%010d%s", lock, suffix);
    return name;
}

struct Tally {
    int states = 0, old = 0, fresh = 0, other = 0, revokedBeside = 0;
};

// Before the recovery: a revoked grant beside a record of the new set is
// only ever there with the intent file that makes keyd-sim refuse locks.
bool revokedBesideNew(const Files& state, const Files& oldSet, const Files& newSet) {
    if (state.count(INTENT_NAME)) return false;
    bool revoked = false, fresh = false;
    for (const auto& f : committed(state)) {
        if (!newSet.count(f.first) && oldSet.count(f.first)) revoked = true;
        if (newSet.count(f.first) && newSet.at(f.first) == f.second && oldSet.count(f.first) &&
            oldSet.at(f.first) != f.second) {
            fresh = true;
        }
        if (newSet.count(f.first) && !oldSet.count(f.first)) fresh = true;
    }
    return revoked && fresh;
}

void judge(const Files& state, const Files& oldSet, const Files& newSet, Tally& t) {
    ++t.states;
    if (revokedBesideNew(state, oldSet, newSet)) ++t.revokedBeside;
    materialise(state);
    captureLog(cKlog::KLOG_INFO, [] { finishCommit(); });
    const Files left = readDir(), after = committed(left);
    // A commit that its recovery cannot finish keeps every lock shut.
    const bool finished = !left.count(INTENT_NAME);
    if (finished && after == oldSet) {
        ++t.old;
    } else if (finished && after == newSet) {
        ++t.fresh;
    } else {
        ++t.other;
    }
}

class CommitCrashTest : public ::testing::Test {
protected:
    // 8 committed records (locks 1-8); 6 arrived (locks 5-10), so 4 grants
    // are revoked, 4 replaced and 2 new. The record holds the storing of the
    // arrived records (unsynced, as the store writes them) and the commit,
    // from the directory before the transfer (unstored); before is the
    // directory when the commit begins.
    void SetUp() override {
        clearDataDir();
        for (const auto& f : planted()) writeFile(testDataDir() + f.first, f.second);
        for (int lock = 1; lock <= 8; ++lock) writeFile(testDataDir() + lockName(lock, ".s"), record(lock, "old"));
        unstored = readDir();
        oldSet = committed(unstored);
        for (int lock = 5; lock <= 10; ++lock) newSet[lockName(lock, ".s")] = record(lock, "new");
        recorded.clear();
        {
            const ScopedFileOps recording(&kRecording);
            for (int lock = 5; lock <= 10; ++lock) {
                const std::string bytes = record(lock, "new");
                ASSERT_TRUE(writeFileReplacing((testDataDir() + lockName(lock, ".a")).c_str(),
                                               reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
            }
        }
        before = readDir();
        const int count = (ScopedFileOps(&kRecording), commitTransactions());
        ASSERT_EQ(count, 6);
        Files after = newSet;
        for (const auto& f : planted()) after.insert(f);
        ASSERT_EQ(readDir(), after);
    }
    // Entries beside the store's own, which every commit leaves alone.
    virtual Files planted() const { return {}; }
    Files unstored, before, oldSet, newSet;
};

TEST_F(CommitCrashTest, Ext4OrderedStatesEndOldOrNew) {
    Tally t;
    Files state = unstored;
    judge(state, oldSet, newSet, t);
    for (const Op& op : recorded) {
        replay(state, op);
        judge(state, oldSet, newSet, t);
    }
    printf("ext4 data=ordered: %d states from %zu operations: %d old, %d new, %d other\n", t.states, recorded.size(),
           t.old, t.fresh, t.other);
    EXPECT_EQ(t.other, 0);
    EXPECT_EQ(t.revokedBeside, 0);
    EXPECT_GT(t.old, 0);
    EXPECT_GT(t.fresh, 0);
}

// A file named just ".a" (a name that no intent can hold) beside the
// arrived set: every crash state of the commit and every failed call ends
// with the old set or the new one, and the planted file as it was.
class CommitCrashPlantedTest : public CommitCrashTest {
protected:
    Files planted() const override { return {{".a", "planted"}}; }
};

TEST_F(CommitCrashPlantedTest, ANameNoIntentHoldsEndsOldOrNew) {
    Tally t;
    Files state = unstored;
    int kept = 0;
    captureLog(cKlog::KLOG_INFO, [&] {
        judge(state, oldSet, newSet, t);
        for (const Op& op : recorded) {
            replay(state, op);
            judge(state, oldSet, newSet, t);
            kept += readDir().count(".a") == 1 && readDir().at(".a") == "planted";
        }
    });
    EXPECT_EQ(t.other, 0);
    EXPECT_GT(t.old, 0);
    EXPECT_GT(t.fresh, 0);
    EXPECT_EQ(kept, static_cast<int>(recorded.size()));
}

// Which of n unsynced operations reach the disk: every subset of up to 14;
// of more (the storing of the arrived set, before its one sync), every
// prefix, every set that lacks one operation or holds only one, and 8192
// drawn at random (a fixed seed, so that a failure repeats).
std::vector<uint64_t> subsets(size_t n) {
    std::vector<uint64_t> out;
    if (n <= 14) {
        for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask) out.push_back(mask);
        return out;
    }
    const uint64_t all = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    for (size_t i = 0; i <= n; ++i) out.push_back(i == 64 ? all : (uint64_t{1} << i) - 1);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(all & ~(uint64_t{1} << i));
        out.push_back(uint64_t{1} << i);
    }
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 8192; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out.push_back(x & all);
    }
    return out;
}

TEST_F(CommitCrashTest, WeakStatesEndOldOrNew) {
    // Writes split in halves, so that a subset can hold half of one.
    std::vector<Op> ops;
    for (const Op& op : recorded) {
        if (op.kind == Op::WRITE && op.b.size() > 1) {
            ops.push_back({Op::WRITE, op.a, op.b.substr(0, op.b.size() / 2)});
            ops.push_back({Op::WRITE, op.a, op.b.substr(op.b.size() / 2)});
        } else {
            ops.push_back(op);
        }
    }
    Tally t;
    std::vector<bool> durable(ops.size(), false);
    for (size_t end = 0; end <= ops.size(); ++end) {
        if (end < ops.size() && ops[end].kind != Op::SYNC && ops[end].kind != Op::SYNCFS) continue;
        // A crash before the sync at end: the durable operations, and any
        // subset of the others.
        std::vector<size_t> pending;
        for (size_t i = 0; i < end; ++i) {
            if (!durable[i] && ops[i].kind != Op::SYNC && ops[i].kind != Op::SYNCFS) pending.push_back(i);
        }
        ASSERT_LE(pending.size(), 64u);
        for (uint64_t mask : subsets(pending.size())) {
            std::vector<bool> take = durable;
            for (size_t j = 0; j < pending.size(); ++j) {
                if (mask >> j & 1) take[pending[j]] = true;
            }
            Files state = unstored;
            for (size_t i = 0; i < end; ++i) {
                if (take[i]) replay(state, ops[i]);
            }
            judge(state, oldSet, newSet, t);
        }
        if (end == ops.size()) break;
        const Op& sync = ops[end];
        for (size_t i = 0; i < end; ++i) {
            const bool nameOp = ops[i].kind == Op::CREATE || ops[i].kind == Op::RENAME || ops[i].kind == Op::UNLINK;
            if (sync.kind == Op::SYNCFS || (sync.a.empty() ? nameOp : ops[i].kind == Op::WRITE && ops[i].a == sync.a)) {
                durable[i] = true;
            }
        }
    }
    printf("weak model: %d states from %zu operations: %d old, %d new, %d other\n", t.states, ops.size(), t.old,
           t.fresh, t.other);
    EXPECT_EQ(t.other, 0);
    EXPECT_EQ(t.revokedBeside, 0);
}

// The errnos that each call can give.
const std::vector<std::pair<FaultFileOps::Call, std::vector<int>>> kFaults = {
    {FaultFileOps::OPEN, {EIO, ENOSPC, EMFILE, ENOMEM, EINTR, EACCES}},
    {FaultFileOps::READ, {EIO, EINTR}},
    {FaultFileOps::WRITE, {EIO, ENOSPC, EINTR}},
    {FaultFileOps::FSYNC, {EIO, ENOSPC, EINTR}},
    {FaultFileOps::SYNCFS, {EIO, ENOSPC}},
    {FaultFileOps::FSTAT, {EIO, ENOMEM}},
    {FaultFileOps::LSTAT, {EIO, ENOMEM, EACCES}},
    {FaultFileOps::CLOSE, {EIO, EINTR}},
    {FaultFileOps::RENAME, {EIO, ENOSPC, ENOMEM, EACCES}},
    {FaultFileOps::UNLINK, {EIO, ENOMEM, EACCES}},
    {FaultFileOps::RMDIR, {EIO, ENOMEM, EACCES}},
    {FaultFileOps::OPENDIR, {EMFILE, ENOMEM, EACCES, EIO}},
    {FaultFileOps::READDIR, {EIO, ENOMEM}},
    {FaultFileOps::CLOSEDIR, {EIO}},
};

struct Matrix {
    int runs = 0, old = 0, fresh = 0, other = 0;
    int falseSuccess = 0;  // success reported, but the new set is not what the call left
    int leaks = 0;         // a descriptor left open
    int stuck = 0;         // the recovery without faults did not end the commit
};

FaultFileOps faults;

// The open descriptors, from /proc (a scan of all 1024 would cost more than
// the run itself).
int descriptorCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Runs the action on the state with each fault of the matrix, then the
// recovery without faults. commits: the action is a commit (its success
// means the new set); otherwise a recovery (its success means a whole set).
void faultMatrix(const Files& start, int (*action)(), bool commits, const Files& oldSet, const Files& newSet,
                 Matrix& m) {
    materialise(start);
    faults.clear();
    (ScopedFileOps(&faults), action());
    int counts[FaultFileOps::KINDS];
    std::copy(faults.calls, faults.calls + FaultFileOps::KINDS, counts);
    for (const auto& kind : kFaults) {
        for (int err : kind.second) {
            for (int k = 1; k <= counts[kind.first]; ++k) {
                materialise(start);
                const int descriptors = descriptorCount();
                faults.failAt(kind.first, k, err);
                const int result = (ScopedFileOps(&faults), action());
                ++m.runs;
                const Files left = readDir();
                const Files set = committed(left);
                const bool whole =
                    !left.count(INTENT_NAME) && (commits ? set == newSet : set == oldSet || set == newSet);
                if (result >= 0 && !whole) ++m.falseSuccess;
                if (descriptorCount() != descriptors) ++m.leaks;
                if (finishCommit() < 0 || fileExists(testDataDir() + INTENT_NAME)) ++m.stuck;
                const Files after = committed(readDir());
                if (after == oldSet) {
                    ++m.old;
                } else if (after == newSet) {
                    ++m.fresh;
                } else {
                    ++m.other;
                }
            }
        }
    }
}

void expectSound(const char* what, const Matrix& m) {
    printf("fault matrix, %s: %d runs: %d old, %d new, %d other; %d false successes, %d leaks, %d stuck\n", what,
           m.runs, m.old, m.fresh, m.other, m.falseSuccess, m.leaks, m.stuck);
    EXPECT_EQ(m.other, 0);
    EXPECT_EQ(m.falseSuccess, 0);
    EXPECT_EQ(m.leaks, 0);
    EXPECT_EQ(m.stuck, 0);
    EXPECT_GT(m.old, 0);
    EXPECT_GT(m.fresh, 0);
}

int commitNow() { return commitTransactions(); }
int finishNow() { return finishCommit(); }

TEST_F(CommitCrashTest, EveryFailedCallOfACommitEndsOldOrNew) {
    Matrix m;
    captureLog(cKlog::KLOG_INFO, [&] { faultMatrix(before, commitNow, true, oldSet, newSet, m); });
    expectSound("commit", m);
}

TEST_F(CommitCrashTest, EveryFailedCallOfARecoveryEndsOldOrNew) {
    // The distinct crash states of data=ordered, from the untouched
    // directory to the finished commit.
    std::set<Files> states = {unstored};
    Files state = unstored;
    for (const Op& op : recorded) {
        replay(state, op);
        states.insert(state);
    }
    Matrix m;
    captureLog(cKlog::KLOG_INFO, [&] {
        for (const Files& s : states) faultMatrix(s, finishNow, false, oldSet, newSet, m);
    });
    printf("%zu crash states\n", states.size());
    expectSound("recovery", m);
}

TEST_F(CommitCrashPlantedTest, EveryFailedCallBesideANameNoIntentHoldsEndsOldOrNew) {
    Matrix m;
    captureLog(cKlog::KLOG_INFO, [&] { faultMatrix(before, commitNow, true, oldSet, newSet, m); });
    expectSound("commit beside a planted .a", m);
    EXPECT_EQ(readFile(testDataDir() + ".a"), "planted");
}

}  // namespace
