// store_lock_test.cpp -- one writer at a time, and the readers' look at it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/test_support.h"
#include "transaction/commit_intent.h"
#include "transaction/store.h"
#include "transaction/store_lock.h"
#include "transaction/store_names.h"

namespace {

// A writer in another process: it takes the lock, says so on a pipe, and
// holds it until it is killed or this process ends. Started before this
// process holds the lock (a child shares its parent's lock).
pid_t startWriter() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const char ok = holdWriterLock() ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    const bool held = pid > 0 && read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
    if (held || pid <= 0) return pid;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// While another process writes, a reader sees it and no writing call of
// this one changes the store; once the writer is killed the kernel has
// released its lock, and this process takes it. Its own lock is no other
// writer's.
TEST(StoreLockTest, AnotherWriterIsSeenAndRefused) {
    // The lock is the process's once taken: this case needs a process that
    // has not written yet.
    if (writerLockDescriptor() >= 0) GTEST_SKIP() << "this process holds the writer's lock already";
    clearDataDir();
    writeFile(testDataDir() + "0000000001.a", "arrived");
    EXPECT_EQ(writerState(), WriterState::NONE);
    EXPECT_FALSE(writerActive());
    const pid_t writer = startWriter();
    ASSERT_GT(writer, 0);
    // Killed on every way out of the case, a failed assertion included.
    struct Killed {
        pid_t pid;
        ~Killed() {
            if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        }
    } killed{writer};
    EXPECT_EQ(writerState(), WriterState::ACTIVE);
    EXPECT_TRUE(writerActive());
    // A look leaves the writer's lock as it was.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(writerActive());

    CommitReport report;
    int committed = 0;
    const std::string log = captureLog(cKlog::KLOG_INFO, [&] { committed = commitTransactions(&report); });
    EXPECT_EQ(committed, -1);
    EXPECT_EQ(report.outcome, CommitReport::PENDING);
    EXPECT_EQ(report.entry, testDataDir());
    EXPECT_EQ(report.reason, "another writer holds its lock");
    EXPECT_EQ(log,
              "ERROR cTransaction: Cannot write the store in " + testDataDir() + ": another writer holds its lock\n");
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"0000000001.a"}));
    EXPECT_EQ(writerLockDescriptor(), -1);

    ASSERT_EQ(kill(writer, SIGKILL), 0);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    EXPECT_EQ(writerState(), WriterState::NONE);
    EXPECT_EQ(captureLog(cKlog::KLOG_INFO, [] { EXPECT_EQ(commitTransactions(), 1); }), "");
    EXPECT_GE(writerLockDescriptor(), 0);
    EXPECT_EQ(writerState(), WriterState::NONE);
    EXPECT_EQ(dataDirNames(), (std::vector<std::string>{"0000000001.s"}));
    clearDataDir();
}

}  // namespace
