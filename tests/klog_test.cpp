// klog_test.cpp -- the logging facility: line layout, priority, properties file.
#include <gtest/gtest.h>

#include <string>

#include "platform/klog/klog.h"
#include "tests/test_support.h"

namespace {

TEST(Klog, OneLinePerMessageWithPriorityAndCategory) {
    clearDataDir();
    std::string out = captureLog(cKlog::KLOG_INFO, [] {
        cKlog::getLog("cIPinterface").debug("%pRX %d\n", static_cast<void*>(nullptr), -1);
        cKlog::getLog("cTransaction").info("Read - 0x%02X%02X%02X%02X%02X", 0x10, 0x2D, 0xF2, 0x2A, 0x22);
        cKlog::getLog("cIPinterface").error("ERROR%d reading from socket\n\n", 111);
    });
    EXPECT_EQ(out, "INFO cTransaction: Read - 0x102DF22A22\nERROR cIPinterface: ERROR111 reading from socket\n");
}

TEST(Klog, DebugPriorityLetsDebugLinesThrough) {
    clearDataDir();
    std::string out = captureLog(cKlog::KLOG_DEBUG, [] {
        cKlog::getLog("x").debug("%pTX %d\n", reinterpret_cast<void*>(0xBEEF0), 5);
        cKlog::getLog("x").debug("Initializing an IP interface SERVER on port:%4d", 80);
    });
    EXPECT_EQ(out, "DEBUG x: 0xbeef0TX 5\nDEBUG x: Initializing an IP interface SERVER on port:  80\n");
}

TEST(Klog, PropertiesFileRoutesTheLog) {
    clearDataDir();
    const std::string file = testDataDir() + "keycmd.log";
    writeFile(testDataDir() + "log4cpp.properties",
              "log4cpp.rootCategory=DEBUG, f\n"
              "log4cpp.appender.f=FileAppender\n"
              "log4cpp.appender.f.fileName=" + file + "\n"
              "log4cpp.appender.f.layout=PatternLayout\n"
              "log4cpp.appender.f.layout.ConversionPattern=[%p] %c %m%n\n");
    std::string err = captureLog(cKlog::KLOG_INFO, [] { cKlog::getLog("cIPinterface").debug("hello"); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(readFile(file), "[DEBUG] cIPinterface hello\n");
}

TEST(Klog, UnusablePropertiesFileFallsBackToStandardError) {
    clearDataDir();
    writeFile(testDataDir() + "log4cpp.properties", "log4cpp.rootCategory=INFO, a\nlog4cpp.appender.a=NoSuchAppender\n");
    std::string out = captureLog(cKlog::KLOG_INFO, [] { cKlog::getLog("c").info("still here"); });
    EXPECT_NE(out.find("ERROR cKlog: Cannot configure logging from " + testDataDir() + "log4cpp.properties"),
              std::string::npos) << out;
    EXPECT_NE(out.find("INFO c: still here\n"), std::string::npos) << out;
}

}  // namespace
