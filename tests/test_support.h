// test_support.h -- a temporary data directory, stdout capture and message
// helpers shared by the unit tests.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "transaction/clock.h"
#include "transaction/file_ops.h"
#include "vocabulary/vocabulary.h"

// The process's temporary data directory (set with setDataDir before main
// runs), with a trailing '/'.
const std::string& testDataDir();
// The process's own scratch directory under TMPDIR (no trailing '/'): the
// data directory and the working directory are in it, and tests make what
// else they need there. Removed at exit.
const std::string& testScratchDir();
// Removes everything inside the data directory.
void clearDataDir();
// The names in the data directory, sorted.
std::vector<std::string> dataDirNames();
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
std::string readFile(const std::string& path);

// The number of open descriptors among the first 1024.
int openDescriptors();

// Everything the action writes to standard output.
std::string captureStdout(const std::function<void()>& action);

// Everything logged while the action runs, with logging initialised at the
// priority on standard error.
std::string captureLog(cKlog::KlogPiority priority, const std::function<void()>& logging);

// The serialised bytes of a message (empty when it does not fit 1024 bytes).
std::string serialise(KMsg& message);

LockTag lockTag(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned char e);
// Its 10 hex digits.
std::string lockTagString(const LockTag& tag);

// A message built tag by tag: a reply to the key client, a record.
class TestMessage {
public:
    explicit TestMessage(unsigned char type) : msg(type) {}
    TestMessage& u8(unsigned char id, uint8_t v) { return add(KTagFactory::createKTag(id, v)); }
    TestMessage& u16(unsigned char id, uint16_t v) { return add(KTagFactory::createUInt16(id, v)); }
    TestMessage& u32(unsigned char id, uint32_t v) { return add(KTagFactory::createUInt32(id, v)); }
    TestMessage& text(unsigned char id, const std::string& t) { return add(KTagFactory::createString(id, t.c_str())); }
    TestMessage& lock(LockTag t) { return add(KTagFactory::createKTag(TAG_LOCKTAG, t.bytes, 5)); }
    TestMessage& progress(int p) { return u8(TAG_PROGRESS, static_cast<uint8_t>(p)); }
    // TAG_RESULT, and its colour in TAG_DESC unless null.
    TestMessage& result(const std::string& t, const char* colour) {
        text(TAG_RESULT, t);
        return colour ? text(TAG_DESC, colour) : *this;
    }
    TestMessage& add(KTag* t) {
        msg.addTag(t);
        return *this;
    }
    std::string bytes() { return serialise(msg); }

    KMsg msg;
};

// The present time is now() while it lives, the system clock's again after.
class FakeClock {
public:
    explicit FakeClock(int32_t start = 0) {
        current = start;
        setTimeSource(read);
    }
    ~FakeClock() { setTimeSource(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void set(int32_t now) { current = now; }

private:
    static int32_t read() { return current; }
    static inline int32_t current = 0;
};

// The store's file operations are ops while it lives (null: the system's),
// the system's again after, whichever way the scope is left.
class ScopedFileOps {
public:
    explicit ScopedFileOps(FileOps* ops) { setFileOps(ops); }
    ~ScopedFileOps() { setFileOps(nullptr); }
    ScopedFileOps(const ScopedFileOps&) = delete;
    ScopedFileOps& operator=(const ScopedFileOps&) = delete;
};

// Local times in UTC (TZ=UTC), so that printed dates are the same anywhere.
void useUtc();

#endif
