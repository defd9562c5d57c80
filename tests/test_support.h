// test_support.h -- a temporary data directory, stdout capture and message
// helpers shared by the unit tests.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "keyclient/vocabulary.h"
#include "platform/klog/klog.h"

class KMsg;

// The process's temporary data directory (set with setDataDir before main
// runs), with a trailing '/'.
const std::string& testDataDir();
// Removes everything inside the data directory.
void clearDataDir();
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
std::string readFile(const std::string& path);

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

#endif
