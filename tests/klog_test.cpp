// klog_test.cpp -- the logging facility: line layout, priority, and the one
// configuration file it may read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <log4cpp/LoggingEvent.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/klog/klog.h"
#include "platform/klog/klog_config.h"
#include "platform/klog/klog_guard.h"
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
        etc = dir + "/etc";
        ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
        config = etc + "/log4cpp.properties";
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
        setenv("KEYCMD_LOG_CONFIG", "/nonexistent-keycmd-log-config", 1);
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

    // A configuration of the one appender line given, its file and layout.
    void writeConfig(const std::string& appender, const std::string& more = "") {
        writeFile(config, "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=" + appender +
                              "\nlog4cpp.appender.x.layout=BasicLayout\n" + more);
        chmod(config.c_str(), 0644);
    }

    std::string dir, etc, config, logFile, saved;
};

// At the size limit: 65536 bytes.
TEST_F(KlogConfig, TheSystemFileRoutesTheLog) {
    const std::string text = toLogFile();
    writeFile(config, text + "#" + std::string(65536 - text.size() - 2, 'x') + "\n");
    ASSERT_EQ(readFile(config).size(), 65536u);
    chmod(config.c_str(), 0644);
    std::string names;
    std::string err = captureLog(cKlog::KLOG_INFO, [&names] {
        cKlog::getLog("cIPinterface").debug("hello");
        for (log4cpp::Appender* a : log4cpp::Category::getRoot().getAllAppenders()) names += a->getName() + " ";
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(readFile(logFile), "[DEBUG] cIPinterface hello\n");
    EXPECT_EQ(names, "guard-1 ");  // the file's appender, behind its guard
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
             chmod((d + "/etc").c_str(), 0757);
         },
         "the directory @/etc is writable by group or others"},
        {"the group may write a directory above",
         [](const std::string& d, const std::string& c, const std::string& t) {
             writeFile(c, t);
             chmod(c.c_str(), 0644);
             chmod(d.c_str(), 0775);
         },
         "the directory @ is writable by group or others"},
        {"a directory on the way is a link",
         [](const std::string& d, const std::string& c, const std::string& t) {
             rename((d + "/etc").c_str(), (d + "/real").c_str());
             symlink("real", (d + "/etc").c_str());
             writeFile(c, t);
             chmod(c.c_str(), 0644);
         },
         "the directory @/etc is a link or not a directory"},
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
        {"keys without a prefix, and a comment after the file",
         [](const std::string&, const std::string& c, const std::string&) {
             writeFile(c,
                       "rootCategory=INFO, x\nappender.x=RollingFileAppender\n"
                       "log4j.appender.x.fileName=#out.log\n");
             chmod(c.c_str(), 0644);
         },
         "it names no file for appender x"},
        {"a file appender of a long name without a file",
         [](const std::string&, const std::string& c, const std::string&) {
             const std::string name(200, 'n');
             writeFile(c, "log4cpp.rootCategory=INFO, " + name + "\nlog4cpp.appender." + name + "=FileAppender\n");
             chmod(c.c_str(), 0644);
         },
         "it names no file for appender nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
         "nn"
         "nnnnnnnnnnnn"},
        {"one byte over 65536",
         [](const std::string&, const std::string& c, const std::string& t) {
             writeFile(c, t + "#" + std::string(65536 - t.size() - 1, 'x') + "\n");
             chmod(c.c_str(), 0644);
         },
         "it is larger than 65536 bytes"},
        {"an appender that aborts",
         [](const std::string&, const std::string& c, const std::string&) {
             writeFile(c, "log4cpp.rootCategory=INFO, a\nlog4cpp.appender.a=AbortAppender\n");
             chmod(c.c_str(), 0644);
         },
         "appender a would end the program"},
        {"a width that log4cpp would allocate",
         [](const std::string&, const std::string& c, const std::string& t) {
             writeFile(c, t + "log4cpp.appender.f.layout.ConversionPattern=%-5.999999999m%n\n");
             chmod(c.c_str(), 0644);
         },
         "the pattern of appender.f.layout.ConversionPattern asks for a width over 1024"},
        {"a width through a variable",
         [](const std::string&, const std::string& c, const std::string& t) {
             writeFile(c, "w=999999999\n" + t + "log4cpp.appender.f.layout.ConversionPattern=%${w}m%n\n");
             chmod(c.c_str(), 0644);
         },
         "the pattern of appender.f.layout.ConversionPattern uses a variable"},
        {"a file named through a variable",
         [](const std::string&, const std::string& c, const std::string&) {
             writeFile(c,
                       "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=FileAppender\n"
                       "log4cpp.appender.x.fileName=${KEYCMD_DATA_DIR}/x.s\n");
             chmod(c.c_str(), 0644);
         },
         "the file of appender x is named through a variable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
        chmod(dir.c_str(), 0755);
        chmod((dir + "/etc").c_str(), 0755);
        c.make(dir, config, toLogFile());
        std::string why = c.why;
        if (why.find('@') != std::string::npos) why.replace(why.find('@'), 1, dir);
        EXPECT_EQ(logged(), ignored(why) + "INFO c: still here\n");
        EXPECT_FALSE(fileExists(logFile));
        EXPECT_FALSE(fileExists("foobar"));
    }
}

// Nothing the log writes lands in the data directory, whatever way its
// file is named; the refused configuration creates nothing there.
TEST_F(KlogConfig, AnAppenderFileInTheDataDirectoryIsRefused) {
    ASSERT_EQ(symlink(testDataDir().c_str(), (dir + "/data").c_str()), 0);
    const std::string names[] = {testDataDir() + "roll.a", dir + "/data/0LOG000000.s", dir + "/data"};
    // log4cpp trims the value: so does the check.
    for (const char* equals : {"=", " =  \t"}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name + " after '" + equals + "'");
            writeConfig("RollingFileAppender", "log4cpp.appender.x.fileName" + std::string(equals) + name + "\n");
            EXPECT_EQ(logged(), ignored("appender x writes into the data directory") + "INFO c: still here\n");
            EXPECT_EQ(system(("test -z \"$(ls -A '" + testDataDir() + "')\"").c_str()), 0);
        }
    }
}

// A sticky directory on the way (as /tmp is) does not refuse the file; the
// syslog and console appenders write no file and need none.
TEST_F(KlogConfig, StickyDirectoriesAndFilelessAppendersAreAccepted) {
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    writeFile(config, toLogFile());
    chmod(config.c_str(), 0644);
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(readFile(logFile), "[INFO] c still here\n");
    writeConfig("LocalSyslogAppender", "log4cpp.appender.x.syslogName=keycmd-test\nlog4cpp.appender.x.facility=1\n");
    EXPECT_EQ(logged(), "");
    // The remote one, to the discard port of this machine.
    writeConfig("SyslogAppender",
                "log4cpp.appender.x.syslogName=keycmd-test\nlog4cpp.appender.x.facility=1\n"
                "log4cpp.appender.x.syslogHost=127.0.0.1\nlog4cpp.appender.x.portNumber=9\n");
    EXPECT_EQ(logged(), "");
    // Without a facility log4cpp would give syslog an invalid one.
    writeConfig("LocalSyslogAppender", "log4cpp.appender.x.syslogName=keycmd-test\n");
    EXPECT_EQ(logged(), ignored("appender x names no facility (1 is the user facility)") + "INFO c: still here\n");
    // The console appender writes standard output, which is kept out of the
    // test's own here.
    writeConfig("ConsoleAppender");
    fflush(stdout);
    const int out = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    dup2(null, STDOUT_FILENO);
    const std::string console = logged();
    fflush(stdout);
    dup2(out, STDOUT_FILENO);
    close(out);
    close(null);
    EXPECT_EQ(console, "");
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
    EXPECT_EQ(logged(), "ERROR cKlog: Cannot configure logging from " + config +
                            ": Appender 'bad' has unknown type 'NoSuchAppender'\nINFO c: still here\n");
    EXPECT_FALSE(fileExists(logFile));
    EXPECT_FALSE(fileExists(dir + "/bad.log"));
}

// A configuration that fails at a category (an appender it does not
// define) leaves that category's priority as it was: its debug lines stay
// hidden at the default priority.
TEST_F(KlogConfig, AConfigurationThatFailsAtACategoryLeavesNoPriority) {
    writeFile(config, toLogFile() + "log4cpp.category.c=DEBUG, missing\n");
    chmod(config.c_str(), 0644);
    const std::string err = captureLog(cKlog::KLOG_INFO, [] {
        cKlog::getLog("c").debug("hidden");
        cKlog::getLog("c").info("shown");
    });
    const std::string failure =
        "ERROR cKlog: Cannot configure logging from " + config + ": Appender 'missing' not found for category 'c'\n";
    EXPECT_EQ(err, failure + "INFO c: shown\n" + failure);
    EXPECT_FALSE(fileExists(logFile));
}

// An EINTR left in errno by an earlier call is not the read's own: a read
// loop that took it for one would never end at the end of the file.
TEST_F(KlogConfig, AStaleInterruptionDoesNotHoldTheRead) {
    writeFile(config, toLogFile());
    chmod(config.c_str(), 0644);
    alarm(10);  // a hang ends the test binary here
    errno = EINTR;
    EXPECT_EQ(logged(), "");
    alarm(0);
    EXPECT_EQ(readFile(logFile), "[INFO] c still here\n");
}

// Every set-up releases what the one before opened, the trial pass's
// appenders included: a program that sets the log up again holds no more
// descriptors for it.
TEST_F(KlogConfig, SettingUpAgainKeepsNoDescriptor) {
    writeFile(config, toLogFile());
    chmod(config.c_str(), 0644);
    cKlog::init(cKlog::KLOG_INFO);
    const int before = openDescriptors();
    for (int i = 0; i < 5; ++i) cKlog::init(cKlog::KLOG_INFO);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(log4cpp::Category::getRoot().getAllAppenders().size(), 1u);
}

// One pass over the text: 1,000 appenders in 64 KiB cost a small multiple
// of one appender in as many bytes, where a search per appender costs
// hundreds of times as much. Best of five, with a generous factor.
TEST(KlogProperties, TheCheckIsLinearInTheFileSize) {
    auto text = [](int appenders) {
        std::string t = "rootCategory=INFO, a0\n";
        for (int i = 0; i < appenders; ++i) {
            const std::string a = "appender.a" + std::to_string(i);
            t += a;
            t += "=FileAppender\n";
            t += a;
            t += ".fileName=/dev/null\n";
        }
        while (t.size() < kLogConfigMaxBytes - 64) t += "# padding to the size of the other file\n";
        return t;
    };
    auto cost = [](const std::string& t) {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            LogConfigText out;
            char why[256];
            const std::clock_t start = std::clock();
            EXPECT_TRUE(checkLogProperties(t, out, why, sizeof why)) << why;
            best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
        }
        return best;
    };
    const std::string many = text(1000), one = text(1);
    ASSERT_GT(many.size(), 60000u);
    ASSERT_LE(many.size(), kLogConfigMaxBytes);
    const double manyCost = cost(many), oneCost = cost(one);
    EXPECT_LT(manyCost, 50 * oneCost + 0.05) << manyCost << " s against " << oneCost << " s";
}

// An exception from an appender (log4cpp calls them from a function that
// must not throw) turns logging off with one line, and nothing more is
// appended; the program goes on.
TEST(KlogGuard, AThrowingAppenderTurnsLoggingOff) {
    struct Throwing : log4cpp::Appender {
        Throwing() : log4cpp::Appender("throwing") {}
        int calls = 0;
        void doAppend(const log4cpp::LoggingEvent&) override {
            ++calls;
            throw std::bad_alloc();
        }
        bool reopen() override { return true; }
        void close() override {}
        bool requiresLayout() const override { return false; }
        void setLayout(log4cpp::Layout* layout) override { delete layout; }
        void setThreshold(log4cpp::Priority::Value) override {}
        log4cpp::Priority::Value getThreshold() override { return log4cpp::Priority::NOTSET; }
        void setFilter(log4cpp::Filter*) override {}
        log4cpp::Filter* getFilter() override { return nullptr; }
    };
    Throwing inner;
    GuardedAppender guard("guard-test", &inner, false);
    const log4cpp::LoggingEvent event("c", "message", "", log4cpp::Priority::ERROR);
    testing::internal::CaptureStderr();
    klogTurnOn();
    guard.doAppend(event);
    guard.doAppend(event);
    const bool on = klogIsOn();
    klogTurnOn();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR cKlog: Logging is off for the rest of this run: std::bad_alloc\n");
    EXPECT_EQ(inner.calls, 1);
    EXPECT_FALSE(on);
}

}  // namespace
