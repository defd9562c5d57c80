// klog_test.cpp -- the logging facility: line layout, priority, and the one
// configuration file it may read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// A private directory for a logging configuration, named to the facility
// through KEYCMD_LOG_CONFIG for the fixture's life.
class KlogConfig : public ::testing::Test {
protected:
    void SetUp() override {
        clearDataDir();
        char pattern[] = "/tmp/keycmd-logconf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        config = dir + "/log4cpp.properties";
        logFile = dir + "/out.log";
        saved = getenv("KEYCMD_LOG_CONFIG");
        setenv("KEYCMD_LOG_CONFIG", config.c_str(), 1);
    }
    void TearDown() override {
        setenv("KEYCMD_LOG_CONFIG", saved.c_str(), 1);
        cKlog::init(cKlog::KLOG_INFO);
        ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    // A configuration that sends everything to logFile.
    std::string toLogFile() const {
        return "log4cpp.rootCategory=DEBUG, f\n"
               "log4cpp.appender.f=FileAppender\n"
               "log4cpp.appender.f.fileName=" +
               logFile +
               "\n"
               "log4cpp.appender.f.layout=PatternLayout\n"
               "log4cpp.appender.f.layout.ConversionPattern=[%p] %c %m%n\n";
    }
    // What init says and one info line, on standard error. The log is then
    // set up anew without the file, so that init runs on it only once.
    std::string logged() {
        fflush(stderr);
        FILE* sink = tmpfile();
        const int saved = dup(STDERR_FILENO);
        dup2(fileno(sink), STDERR_FILENO);
        cKlog::init(cKlog::KLOG_INFO);
        cKlog::getLog("c").info("still here");
        setenv("KEYCMD_LOG_CONFIG", (dir + "/absent").c_str(), 1);
        cKlog::init(cKlog::KLOG_INFO);  // closes the appender's copy of the sink
        setenv("KEYCMD_LOG_CONFIG", config.c_str(), 1);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::string out;
        rewind(sink);
        for (int c; (c = fgetc(sink)) != EOF;) out += static_cast<char>(c);
        fclose(sink);
        return out;
    }
    std::string ignored(const std::string& why) const {
        return "ERROR cKlog: Ignoring the logging configuration " + config + ": " + why + "\n";
    }

    std::string dir, config, logFile, saved;
};

TEST_F(KlogConfig, TheSystemFileRoutesTheLog) {
    writeFile(config, toLogFile());
    chmod(config.c_str(), 0644);
    std::string err = captureLog(cKlog::KLOG_INFO, [] { cKlog::getLog("cIPinterface").debug("hello"); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(readFile(logFile), "[DEBUG] cIPinterface hello\n");
}

// keycmd runs as root and other programs write its data directory: a file
// there never configures the log, whatever it asks for.
TEST_F(KlogConfig, AFileInTheDataDirectoryIsNeverRead) {
    const std::string planted = testDataDir() + "log4cpp.properties";
    writeFile(planted, "log4cpp.rootCategory=INFO, a\nlog4cpp.appender.a=AbortAppender\n");
    EXPECT_EQ(logged(), "INFO c: still here\n");
    writeFile(planted, toLogFile());
    EXPECT_EQ(logged(), "INFO c: still here\n");
    EXPECT_FALSE(fileExists(logFile));
}

// Each of these is ignored with one line, the log stays on standard error,
// and the file that the configuration names is never created.
TEST_F(KlogConfig, UnsafeFilesAreIgnoredWithOneLine) {
    struct Case {
        const char* name;
        void (*make)(const std::string& dir, const std::string& config, const std::string& text);
        const char* why;
    };
    const Case cases[] = {
        {"group-writable file",
         [](const std::string&, const std::string& c, const std::string& t) {
             writeFile(c, t);
             chmod(c.c_str(), 0664);
         },
         "it is writable by group or others"},
        {"others may write the directory",
         [](const std::string& d, const std::string& c, const std::string& t) {
             writeFile(c, t);
             chmod(c.c_str(), 0644);
             chmod(d.c_str(), 0757);
         },
         "its directory is writable by group or others"},
        {"a link to a good file",
         [](const std::string& d, const std::string& c, const std::string& t) {
             writeFile(d + "/real", t);
             chmod((d + "/real").c_str(), 0644);
             symlink((d + "/real").c_str(), c.c_str());
         },
         "it is a symbolic link"},
        {"a FIFO", [](const std::string&, const std::string& c, const std::string&) { mkfifo(c.c_str(), 0644); },
         "it is not a regular file"},
        {"a file appender without a file",
         [](const std::string&, const std::string& c, const std::string&) {
             writeFile(c,
                       "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x = FileAppender\n"
                       "log4cpp.appender.x.layout=BasicLayout\n");
             chmod(c.c_str(), 0644);
         },
         "it names no file for appender x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        chmod(dir.c_str(), 0755);
        c.make(dir, config, toLogFile());
        EXPECT_EQ(logged(), ignored(c.why) + "INFO c: still here\n");
        EXPECT_FALSE(fileExists(logFile));
        EXPECT_FALSE(fileExists("foobar"));
    }
}

TEST_F(KlogConfig, AFileOfAnotherOwnerIsIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    writeFile(config, toLogFile());
    chmod(config.c_str(), 0644);
    ASSERT_EQ(chown(config.c_str(), 4321, 4321), 0);
    EXPECT_EQ(logged(), ignored("it is not owned by root") + "INFO c: still here\n");
    EXPECT_FALSE(fileExists(logFile));
}

// A configuration that fails part-way leaves no appender of its own: the
// one it made before failing writes nothing.
TEST_F(KlogConfig, AConfigurationThatFailsPartWayLeavesNoAppenders) {
    writeFile(config, toLogFile() +
                          "log4cpp.category.c=DEBUG, bad\n"
                          "log4cpp.appender.bad=NoSuchAppender\n"
                          "log4cpp.appender.bad.fileName=" +
                          dir + "/bad.log\n");
    chmod(config.c_str(), 0644);
    std::string out = logged();
    EXPECT_EQ(out.rfind("ERROR cKlog: Cannot configure logging from " + config + ": ", 0), 0u) << out;
    EXPECT_NE(out.find("\nINFO c: still here\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_EQ(fileExists(logFile) ? readFile(logFile) : "", "");
}

}  // namespace
