// klog_test.cpp -- the logging facility: line layout, priority, and the one
// configuration file it may read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/klog/klog.h"
#include "platform/klog/klog_config.h"
#include "platform/klog/klog_escape.h"
#include "platform/klog/klog_files.h"
#include "platform/klog/klog_guard.h"
#include "platform/klog/klog_open.h"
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
        std::string pattern = testScratchDir() + "/logconf-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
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
    // A configuration that sends everything to logFile, its keys spelt
    // with the prefix given (log4cpp reads "log4cpp.", "log4j." and none).
    std::string toLogFile(const std::string& prefix = "log4cpp.") const {
        return prefix + "rootCategory=DEBUG, f\n" + prefix + "appender.f=FileAppender\n" + prefix +
               "appender.f.fileName=" + logFile + "\n" + prefix + "appender.f.layout=PatternLayout\n" + prefix +
               "appender.f.layout.ConversionPattern=[%p] %c %m%n\n";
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

    void writeText(const std::string& text) {
        writeFile(config, text);
        chmod(config.c_str(), 0644);
    }

    std::string dir, etc, config, logFile, saved;
};

// At the size limit: 65536 bytes, in each spelling of the keys.
TEST_F(KlogConfig, TheSystemFileRoutesTheLog) {
    for (const char* prefix : {"log4cpp.", "log4j.", ""}) {
        SCOPED_TRACE(prefix);
        remove(logFile.c_str());
        const std::string text = toLogFile(prefix);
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
    // log4cpp trims the value, and reads the key with or without either
    // prefix: so does the check.
    for (const char* key : {"log4cpp.appender.x.fileName", "log4j.appender.x.fileName", "appender.x.fileName"}) {
        for (const char* equals : {"=", " =  \t"}) {
            for (const std::string& name : names) {
                SCOPED_TRACE(key + (" " + name) + " after '" + equals + "'");
                writeConfig("RollingFileAppender", key + std::string(equals) + name + "\n");
                EXPECT_EQ(logged(), ignored("appender x writes into the data directory") + "INFO c: still here\n");
                EXPECT_EQ(system(("test -z \"$(ls -A '" + testDataDir() + "')\"").c_str()), 0);
            }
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
    // A console appender writes standard error when told to; log4cpp's
    // default, standard output, would mix the log into keycmd's console
    // output, which is kept out of the test's own here.
    writeText(
        "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=ConsoleAppender\nlog4cpp.appender.x.target=StdErr\n"
        "log4cpp.appender.x.layout=PatternLayout\nlog4cpp.appender.x.layout.ConversionPattern=%p %c: %m%n\n");
    EXPECT_EQ(logged(), "INFO c: still here\n");
    for (const char* target : {"", "log4cpp.appender.x.target=stdout\n"}) {
        writeConfig("ConsoleAppender", target);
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
        EXPECT_EQ(console, ignored("console appender x writes standard output, not standard error (target=stderr)") +
                               "INFO c: still here\n");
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

// One file appender x of the type, on the file, with more lines.
std::string fileAppender(const std::string& type, const std::string& file, const std::string& more = "");

// Every set-up releases what the one before opened, the trial pass's
// appenders included: a program that sets the log up again holds no more
// descriptors for it.
TEST_F(KlogConfig, SettingUpAgainKeepsNoDescriptor) {
    // On standard error the log holds a copy of it; on a file, log4cpp's
    // descriptor of the file, and for a rolling one its directory's too.
    const struct {
        const char* type;
        int more;
    } cases[] = {{"FileAppender", 0}, {"RollingFileAppender", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        setenv("KEYCMD_LOG_CONFIG", "/nonexistent-keycmd-log-config", 1);
        cKlog::init(cKlog::KLOG_INFO);
        const int onStderr = openDescriptors();
        setenv("KEYCMD_LOG_CONFIG", config.c_str(), 1);
        writeText(fileAppender(c.type, logFile));
        cKlog::init(cKlog::KLOG_INFO);
        const int before = openDescriptors();
        EXPECT_EQ(before, onStderr + c.more);
        for (int i = 0; i < 5; ++i) cKlog::init(cKlog::KLOG_INFO);
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_EQ(log4cpp::Category::getRoot().getAllAppenders().size(), 1u);
        setenv("KEYCMD_LOG_CONFIG", "/nonexistent-keycmd-log-config", 1);
        cKlog::init(cKlog::KLOG_INFO);
        EXPECT_EQ(openDescriptors(), onStderr);
        setenv("KEYCMD_LOG_CONFIG", config.c_str(), 1);
    }
}

// One pass over the text: 1,000 appenders in 64 KiB cost a small multiple
// of one appender in as many bytes, where a search per appender costs
// hundreds of times as much. Best of five, with a generous factor.
TEST(KlogProperties, TheCheckIsLinearInTheFileSize) {
    // The first appender writes a file; the others, console appenders that
    // no category uses, carry a file name too, which the trial replaces.
    const std::string file = testScratchDir() + "/linear.log";
    auto text = [&file](int appenders) {
        std::string t = "rootCategory=INFO, a0\nappender.a0=FileAppender\nappender.a0.fileName=" + file + "\n";
        for (int i = 1; i < appenders; ++i) {
            const std::string a = "appender.a" + std::to_string(i);
            t += a;
            t += "=ConsoleAppender\n";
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

// One file appender x of the type, on the file, with more lines.
std::string fileAppender(const std::string& type, const std::string& file, const std::string& more) {
    return "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=" + type + "\nlog4cpp.appender.x.fileName=" + file +
           "\nlog4cpp.appender.x.layout=BasicLayout\n" + more;
}

// A syslog appender x with more lines.
std::string syslogAppender(const std::string& more) {
    return "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=LocalSyslogAppender\n"
           "log4cpp.appender.x.syslogName=keycmd-test\nlog4cpp.appender.x.layout=BasicLayout\n" +
           more;
}

// A file appender x on @/logs/out.log whose pattern is the one given.
std::string patterned(const std::string& pattern) {
    return "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=FileAppender\nlog4cpp.appender.x.fileName=@/logs/out.log\n"
           "log4cpp.appender.x.layout=PatternLayout\nlog4cpp.appender.x.layout.ConversionPattern=" +
           pattern + "\n";
}

// count appenders x0, x1, ... of the type on @/logs/out.log; the root
// category uses the first `used` of them.
std::string manyAppenders(const std::string& type, int count, int used) {
    std::string root = "log4cpp.rootCategory=INFO";
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string a = "log4cpp.appender.x" + std::to_string(i);
        if (i < used) root += ", x" + std::to_string(i);
        for (const std::string& line :
             {"=" + type, std::string(".fileName=@/logs/out.log"), std::string(".layout=BasicLayout")}) {
            text += a;
            text += line;
            text += '\n';
        }
    }
    return root + "\n" + text;
}

// A remote syslog appender x to the host.
std::string remoteSyslog(const std::string& host) {
    return "log4cpp.rootCategory=INFO, "
           "x\nlog4cpp.appender.x=SyslogAppender\nlog4cpp.appender.x.syslogName=keycmd-test\n"
           "log4cpp.appender.x.facility=1\nlog4cpp.appender.x.portNumber=9\nlog4cpp.appender.x.layout=BasicLayout\n" +
           (host.empty() ? "" : "log4cpp.appender.x.syslogHost=" + host + "\n");
}

// A rolling appender x whose file's name has `length` bytes, with more.
std::string rollingNamed(const std::string& type, size_t length, const std::string& more) {
    return fileAppender(type, "@/logs/" + std::string(length, 'r'), more);
}

// '@' in a text stands for the fixture's directory.
std::string placed(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    return text;
}

struct SettingCase {
    const char* name;
    std::string text;                              // '@' as in placed
    std::function<void(const std::string&)> make;  // more on the disk, below the fixture's directory
    std::string why;                               // "" where the configuration is used
};

void nothingMore(const std::string&) {}

// What log4cpp would do with a value is what the check sees: a variable, a
// dotted type, a file reached through a link, a FIFO or a shared
// directory, and each number log4cpp would loop on or overrun. Each is
// refused with the one line, the log stays on standard error, nothing is
// written to the file or into the data directory, and nothing hangs.
TEST_F(KlogConfig, SettingsLog4cppWouldMisuseAreRefused) {
    const std::string tooLong(100, 'x');
    const SettingCase cases[] = {
        {"a variable that smuggles in an AbortAppender",
         "t=AbortAppender\nlog4cpp.rootCategory=INFO, "
         "a\nlog4cpp.appender.a=${t}\nlog4cpp.appender.a.fileName=@/logs/out.log\n",
         nothingMore, "the value of appender.a uses a variable"},
        {"a variable from the environment", syslogAppender("log4cpp.appender.x.facility=${HOME}\n"), nothingMore,
         "the value of appender.x.facility uses a variable"},
        {"a variable in the root category", "log4cpp.rootCategory=${LEVEL}, x\nlog4cpp.appender.x=ConsoleAppender\n",
         nothingMore, "the value of rootCategory uses a variable"},
        // log4cpp takes the first line of a key: the check does too.
        {"an AbortAppender, then another type for the same appender",
         "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=AbortAppender\nlog4cpp.appender.x=ConsoleAppender\n"
         "log4cpp.appender.x.target=stderr\n",
         nothingMore, "appender x would end the program"},
        {"an AbortAppender behind a dotted prefix",
         "log4cpp.rootCategory=INFO, a\nlog4cpp.appender.a=my.AbortAppender\n", nothingMore,
         "appender a would end the program"},
        {"a dotted file appender without a file", "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=a.b.FileAppender\n",
         nothingMore, "it names no file for appender x"},
        {"a relative file name", fileAppender("FileAppender", "logs/out.log"), nothingMore,
         "the file of appender x is not named by an absolute path"},
        {"a dangling link into the data directory", fileAppender("FileAppender", "@/logs/out.log"),
         [](const std::string& d) { symlink((testDataDir() + "0000000077.s").c_str(), (d + "/logs/out.log").c_str()); },
         "the file of appender x: it is a symbolic link"},
        {"a link to a file outside", fileAppender("RollingFileAppender", "@/logs/out.log"),
         [](const std::string& d) {
             writeFile(d + "/other.log", "");
             symlink((d + "/other.log").c_str(), (d + "/logs/out.log").c_str());
         },
         "the file of appender x: it is a symbolic link"},
        {"a FIFO", fileAppender("FileAppender", "@/logs/out.log"),
         [](const std::string& d) { mkfifo((d + "/logs/out.log").c_str(), 0644); },
         "the file of appender x: it is not a regular file"},
        {"a device", fileAppender("FileAppender", "/dev/null"), nothingMore,
         "the file of appender x: it is not a regular file"},
        {"a second link of a record file", fileAppender("FileAppender", "@/logs/out.log"),
         [](const std::string& d) {
             writeFile(d + "/record", "");
             link((d + "/record").c_str(), (d + "/logs/out.log").c_str());
         },
         "the file of appender x: it has more than one link"},
        {"its directory others may write", fileAppender("FileAppender", "@/logs/out.log"),
         [](const std::string& d) { chmod((d + "/logs").c_str(), 0757); },
         "the file of appender x: the directory @/logs is writable by group or others"},
        {"a directory above that the group may write", fileAppender("FileAppender", "@/logs/deep/out.log"),
         [](const std::string& d) {
             mkdir((d + "/logs/deep").c_str(), 0755);
             chmod((d + "/logs").c_str(), 0775);
         },
         "the file of appender x: the directory @/logs is writable by group or others"},
        {"a directory on the way is a link", fileAppender("FileAppender", "@/link/out.log"),
         [](const std::string& d) { symlink("logs", (d + "/link").c_str()); },
         "the file of appender x: the directory @/link is a link or not a directory"},
        {"a directory that is not there", fileAppender("FileAppender", "@/none/out.log"), nothingMore,
         "the file of appender x: the directory @/none cannot be opened: No such file or directory"},
        {"a rolling file in a sticky directory", fileAppender("RollingFileAppender", "@/logs/out.log"),
         [](const std::string& d) { chmod((d + "/logs").c_str(), 01777); },
         "the file of appender x: others may add names to its directory, where it is renamed and opened again"},
        {"maxBackupIndex of two thousand million",
         fileAppender("RollingFileAppender", "@/logs/out.log",
                      "log4cpp.appender.x.maxFileSize=1\nlog4cpp.appender.x.maxBackupIndex=2000000000\n"),
         nothingMore, "the maxFileSize of appender x is not a number from 4096 to 2147483647"},
        {"maxBackupIndex over 1000",
         fileAppender("RollingFileAppender", "@/logs/out.log", "log4cpp.appender.x.maxBackupIndex=1001\n"), nothingMore,
         "the maxBackupIndex of appender x is not a number from 0 to 1000"},
        {"maxBackupIndex negative",
         fileAppender("RollingFileAppender", "@/logs/out.log", "log4cpp.appender.x.maxBackupIndex=-1\n"), nothingMore,
         "the maxBackupIndex of appender x is not a number from 0 to 1000"},
        {"maxFileSize under 4096",
         fileAppender("RollingFileAppender", "@/logs/out.log", "log4cpp.appender.x.maxFileSize=4095\n"), nothingMore,
         "the maxFileSize of appender x is not a number from 4096 to 2147483647"},
        {"maxFileSize past what atoi reads",
         fileAppender("RollingFileAppender", "@/logs/out.log", "log4cpp.appender.x.maxFileSize=2147483648\n"),
         nothingMore, "the maxFileSize of appender x is not a number from 4096 to 2147483647"},
        {"maxFileSize with a unit atoi drops",
         fileAppender("RollingFileAppender", "@/logs/out.log", "log4cpp.appender.x.maxFileSize=10MB\n"), nothingMore,
         "the maxFileSize of appender x is not a number from 4096 to 2147483647"},
        {"maxDaysKeep over ten years",
         fileAppender("DailyRollingFileAppender", "@/logs/out.log", "log4cpp.appender.x.maxDaysKeep=3651\n"),
         nothingMore, "the maxDaysKeep of appender x is not a number from 0 to 3650"},
        {"facility -1", syslogAppender("log4cpp.appender.x.facility=-1\n"), nothingMore,
         "the facility of appender x is not a number from 0 to 23"},
        {"facility 268435456", syslogAppender("log4cpp.appender.x.facility=268435456\n"), nothingMore,
         "the facility of appender x is not a number from 0 to 23"},
        {"facility abc", syslogAppender("log4cpp.appender.x.facility=abc\n"), nothingMore,
         "the facility of appender x is not a number from 0 to 23"},
        {"facility 24", syslogAppender("log4cpp.appender.x.facility=24\n"), nothingMore,
         "the facility of appender x is not a number from 0 to 23"},
        {"an empty facility", syslogAppender("log4cpp.appender.x.facility=\n"), nothingMore,
         "the facility of appender x is not a number from 0 to 23"},
        {"a date of 100 bytes", patterned("%d{" + tooLong + "}%m%n"), nothingMore,
         "the pattern of appender.x.layout.ConversionPattern has a date that may be longer than 99 bytes"},
        {"a date of 100 bytes in September only", patterned("%-5p %d{%B" + std::string(91, 'x') + "} %m%n"),
         nothingMore, "the pattern of appender.x.layout.ConversionPattern has a date that may be longer than 99 bytes"},
        // log4cpp writes the milliseconds of %l as 3 digits.
        {"a date of %l and 97 bytes", patterned("%d{%l" + std::string(97, 'x') + "}%m%n"), nothingMore,
         "the pattern of appender.x.layout.ConversionPattern has a date that may be longer than 99 bytes"},
        {"a date padded to 100", patterned("%d{%100Y}%m%n"), nothingMore,
         "the pattern of appender.x.layout.ConversionPattern has a date that may be longer than 99 bytes"},
        {"a console appender to standard output (log4cpp's default)",
         "log4cpp.rootCategory=INFO, x\nlog4cpp.appender.x=ConsoleAppender\nlog4cpp.appender.x.target=stdout\n",
         nothingMore, "console appender x writes standard output, not standard error (target=stderr)"},
        {"a rolling name of 251 bytes, with no room for NAME.1000",
         rollingNamed("RollingFileAppender", 251, "log4cpp.appender.x.maxBackupIndex=1000\n"), nothingMore,
         "the file name of appender x leaves no room for its backups' names"},
        {"a rolling name of 254 bytes and log4cpp's one backup", rollingNamed("RollingFileAppender", 254, ""),
         nothingMore, "the file name of appender x leaves no room for its backups' names"},
        {"a daily rolling name of 245 bytes", rollingNamed("DailyRollingFileAppender", 245, ""), nothingMore,
         "the file name of appender x leaves no room for its backups' names"},
        {"five messages in a pattern", patterned("%m%m%m%m%m%n"), nothingMore,
         "the pattern of appender.x.layout.ConversionPattern has more than 64 conversions or more than 4 messages "
         "(%m)"},
        {"65 conversions in a pattern",
         patterned("%m" +
                   [] {
                       std::string p;
                       for (int i = 0; i < 64; ++i) p += "%p";
                       return p;
                   }()),
         nothingMore,
         "the pattern of appender.x.layout.ConversionPattern has more than 64 conversions or more than 4 messages "
         "(%m)"},
        {"33 appenders the root category uses", manyAppenders("FileAppender", 33, 33), nothingMore,
         "its categories name more than 32 appenders, and each writes every line"},
        {"one appender named 33 times",
         fileAppender("FileAppender", "@/logs/out.log") + "log4cpp.category.a=INFO" +
             [] {
                 std::string uses;
                 for (int i = 0; i < 32; ++i) uses += ", x";
                 return uses;
             }() +
             "\n",
         nothingMore, "its categories name more than 32 appenders, and each writes every line"},
        {"65 file appenders, one used", manyAppenders("FileAppender", 65, 1), nothingMore,
         "more than 64 appenders write files"},
        {"a remote syslog host by name", remoteSyslog("keycmd-test.invalid"), nothingMore,
         "the syslogHost of appender x is not a numeric loopback address (127.0.0.1)"},
        {"a remote syslog host of log4cpp's default, localhost", remoteSyslog(""), nothingMore,
         "the syslogHost of appender x is not a numeric loopback address (127.0.0.1)"},
        {"a remote syslog host on another machine", remoteSyslog("10.0.0.1"), nothingMore,
         "the syslogHost of appender x is not a numeric loopback address (127.0.0.1)"},
        {"a loopback host in a short form the resolver reads", remoteSyslog("127.1"), nothingMore,
         "the syslogHost of appender x is not a numeric loopback address (127.0.0.1)"},
        {"a file and a rolling appender on one file",
         fileAppender("RollingFileAppender", "@/logs/out.log") +
             "log4cpp.appender.a=FileAppender\nlog4cpp.appender.a.fileName=@/logs/out.log\n"
             "log4cpp.appender.a.layout=BasicLayout\n",
         nothingMore, "appenders a and x write one file, and a rolling one renames it"},
        {"the log into its own configuration", fileAppender("FileAppender", "@/etc/log4cpp.properties"), nothingMore,
         "appender x writes the logging configuration itself"},
        {"a NUL byte that log4cpp would end the line at",
         fileAppender("FileAppender", "@/logs/out.log") + std::string("log4cpp.appender.y=Abort\0Appender\n", 34),
         nothingMore, "it holds a NUL byte"},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/logs").c_str(), 0755), 0);
        c.make(dir);
        writeText(placed(c.text, dir));
        alarm(10);  // a FIFO that held the set-up would end the test binary here
        EXPECT_EQ(logged(), ignored(placed(c.why, dir)) + "INFO c: still here\n");
        alarm(0);
        EXPECT_EQ(dataDirNames(), std::vector<std::string>{});
        struct stat st;
        if (lstat((dir + "/logs/out.log").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(readFile(dir + "/logs/out.log"), "");
        }
    }
}

// An appender's file there already of another owner, who could swap it
// for a link in a sticky directory, is refused.
TEST_F(KlogConfig, AnAppenderFileOfAnotherOwnerIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    ASSERT_EQ(mkdir((dir + "/logs").c_str(), 01777), 0);
    ASSERT_EQ(chmod((dir + "/logs").c_str(), 01777), 0);
    writeFile(dir + "/logs/out.log", "");
    ASSERT_EQ(chown((dir + "/logs/out.log").c_str(), 4321, 4321), 0);
    writeText(fileAppender("FileAppender", dir + "/logs/out.log"));
    EXPECT_EQ(logged(), ignored("the file of appender x: it is not owned by root") + "INFO c: still here\n");
    EXPECT_EQ(readFile(dir + "/logs/out.log"), "");
}

// The edges that pass: the bounds themselves, a date of 99 bytes at its
// longest, the facilities 0 and 23, a type named in full, Debian's /var/log.
TEST_F(KlogConfig, SettingsAtTheirBoundsAreUsed) {
    const std::string x99(99, 'x');
    const SettingCase cases[] = {
        {"1000 backups of 4096 bytes",
         fileAppender("RollingFileAppender", "@/logs/out.log",
                      "log4cpp.appender.x.maxFileSize=4096\nlog4cpp.appender.x.maxBackupIndex=1000\n"),
         nothingMore, ""},
        {"no backups, and the largest size",
         fileAppender("RollingFileAppender", "@/logs/out.log",
                      "log4cpp.appender.x.maxFileSize=2147483647\nlog4cpp.appender.x.maxBackupIndex=0\n"),
         nothingMore, ""},
        {"ten years of days",
         fileAppender("DailyRollingFileAppender", "@/logs/out.log", "log4cpp.appender.x.maxDaysKeep=3650\n"),
         nothingMore, ""},
        {"a type named in full", fileAppender("org.apache.log4j.FileAppender", "@/logs/out.log"), nothingMore, ""},
        {"a file there already", fileAppender("FileAppender", "@/logs/out.log"),
         [](const std::string& d) { writeFile(d + "/logs/out.log", "before\n"); }, ""},
        {"facility 0", syslogAppender("log4cpp.appender.x.facility=0\n"), nothingMore, ""},
        {"facility 23", syslogAppender("log4cpp.appender.x.facility=23\n"), nothingMore, ""},
        {"a date of 99 bytes", patterned("%d{" + x99 + "}|%m%n"), nothingMore, ""},
        {"a date of 99 bytes in September", patterned("%d{%B" + std::string(90, 'x') + "}|%m%n"), nothingMore, ""},
        {"a date of %l and 96 bytes", patterned("%d{%l" + std::string(96, 'x') + "}|%m%n"), nothingMore, ""},
        {"log4cpp's own date formats", patterned("%d %d{ISO8601} %d{ABSOLUTE} %d{DATE} %d{%l}|%m%n"), nothingMore, ""},
        {"a rolling name of 250 bytes and 1000 backups",
         rollingNamed("RollingFileAppender", 250, "log4cpp.appender.x.maxBackupIndex=1000\n") +
             "log4cpp.appender.y=FileAppender\nlog4cpp.appender.y.fileName=@/logs/out.log\n"
             "log4cpp.appender.y.layout=BasicLayout\nlog4cpp.category.c=INFO, y\n",
         nothingMore, ""},
        {"four messages in a pattern", patterned("%m%m%m%m%%m%n"), nothingMore, ""},
        {"32 appenders, and 64 with files", manyAppenders("FileAppender", 64, 32), nothingMore, ""},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        ASSERT_EQ(mkdir(etc.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir + "/logs").c_str(), 0755), 0);
        c.make(dir);
        writeText(placed(c.text, dir));
        EXPECT_EQ(logged(), "");
        const std::string out = readFile(dir + "/logs/out.log");
        if (c.text.find("Syslog") == std::string::npos) {
            EXPECT_NE(out.find("still here"), std::string::npos) << out;
        }
        if (c.text.find(x99) != std::string::npos) {
            EXPECT_EQ(out, x99 + "|still here\n");
        }
    }
}

// With too few descriptors left for log4cpp to open the appenders' files
// once the checks have opened them, the refusal names the cause, not a
// swapped file.
TEST_F(KlogConfig, AFullDescriptorTableIsRefusedAsSuch) {
    constexpr int kAppenders = 20;
    std::string text = "log4cpp.rootCategory=INFO";
    for (int i = 0; i < kAppenders; ++i) text += ", x" + std::to_string(i);
    text += "\n";
    for (int i = 0; i < kAppenders; ++i) {
        const std::string a = "log4cpp.appender.x" + std::to_string(i);
        const std::string file = dir + "/out" + std::to_string(i) + ".log";
        for (const std::string& line :
             {std::string("=FileAppender"), ".fileName=" + file, std::string(".layout=BasicLayout")}) {
            text += a;
            text += line;
            text += '\n';
        }
    }
    writeText(text);
    // A limit with room for kAppenders descriptors and a few for the walk
    // and the capture: the checks open every file, and log4cpp then runs
    // out opening them again.
    int limit = 0;
    for (int room = 0; room < kAppenders + 8; ++limit) {
        if (fcntl(limit, F_GETFD) < 0) ++room;
    }
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(limit);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const std::string out = logged();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(out, ignored("its 20 files cannot be opened: Too many open files") + "INFO c: still here\n");
}

// Debian's /var/log (root, 0755) passes the directory checks; the file is
// only looked at, not made.
TEST(KlogFiles, DebiansVarLogPasses) {
    struct stat st;
    if (stat("/var/log", &st) != 0 || st.st_uid != 0 || (st.st_mode & 07777) != 0755) {
        GTEST_SKIP() << "/var/log is not root's with mode 0755 here";
    }
    LogFile file;
    file.appender = "x";
    file.path = "/var/log/keycmd-test-never-made.log";
    char why[256] = "";
    EXPECT_TRUE(checkLogFile(file, why, sizeof why)) << why;
    EXPECT_FALSE(fileExists(file.path));
    file.rolling = true;
    EXPECT_TRUE(checkLogFile(file, why, sizeof why)) << why;
}

// The file is checked, then swapped before it is opened: for a link into
// the data directory, a FIFO (no reader: the open must not wait), a second
// link of a record, a directory. The open refuses each, says why and keeps
// no descriptor; nothing is made in the data directory.
TEST_F(KlogConfig, AFileSwappedAfterTheCheckIsRefused) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> swap;
        const char* why;
    } cases[] = {
        {"a link into the data directory",
         [](const std::string& f) { symlink((testDataDir() + "0000000077.s").c_str(), f.c_str()); },
         "the file of appender x: it is a symbolic link"},
        {"a FIFO", [](const std::string& f) { mkfifo(f.c_str(), 0644); },
         "the file of appender x: it cannot be opened: No such device or address"},
        {"a second link of a record",
         [](const std::string& f) {
             writeFile(f + ".record", "");
             link((f + ".record").c_str(), f.c_str());
         },
         "the file of appender x: it has more than one link"},
        {"a directory", [](const std::string& f) { mkdir(f.c_str(), 0755); },
         "the file of appender x: it cannot be opened: Is a directory"},
    };
    const std::string file = dir + "/logs/out.log";
    for (const auto& c : cases) {
        for (const char* type : {"FileAppender", "RollingFileAppender"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + type);
            ASSERT_EQ(system(("rm -rf '" + dir + "/logs'").c_str()), 0);
            ASSERT_EQ(mkdir((dir + "/logs").c_str(), 0755), 0);
            LogConfigText checked;
            char why[256] = "";
            ASSERT_TRUE(checkLogProperties(fileAppender(type, file), checked, why, sizeof why)) << why;
            c.swap(file);
            const int before = openDescriptors();
            std::string text;
            alarm(10);  // an open that waited on the FIFO would end the test binary here
            EXPECT_FALSE(openLogConfigFiles(checked, text, why, sizeof why));
            alarm(0);
            closeLogFiles(checked.files);
            EXPECT_EQ(openDescriptors(), before);
            EXPECT_STREQ(why, c.why);
            EXPECT_EQ(dataDirNames(), std::vector<std::string>{});
        }
    }
}

// After log4cpp has opened the files, each descriptor it holds must be on a
// file that was opened and checked: another file, a FIFO, a file of the
// same name made anew are not.
TEST_F(KlogConfig, OnlyTheCheckedFilesPassAfterLog4cppOpenedThem) {
    ASSERT_EQ(mkdir((dir + "/logs").c_str(), 0755), 0);
    const std::string file = dir + "/logs/out.log";
    LogConfigText checked;
    char why[256] = "";
    ASSERT_TRUE(checkLogProperties(fileAppender("RollingFileAppender", file), checked, why, sizeof why)) << why;
    std::string text;
    ASSERT_TRUE(openLogConfigFiles(checked, text, why, sizeof why)) << why;
    EXPECT_EQ(text.find("fileName=" + file), std::string::npos) << text;
    const int same = open(file.c_str(), O_WRONLY);
    ASSERT_GE(same, 0);
    EXPECT_TRUE(isCheckedLogFile(same, checked.files));
    close(same);
    ASSERT_EQ(rename(file.c_str(), (file + ".old").c_str()), 0);
    writeFile(file, "");
    const int anew = open(file.c_str(), O_WRONLY);
    ASSERT_GE(anew, 0);
    EXPECT_FALSE(isCheckedLogFile(anew, checked.files));
    close(anew);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    const int fifo = open((dir + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    EXPECT_FALSE(isCheckedLogFile(fifo, checked.files));
    close(fifo);
    EXPECT_FALSE(isCheckedLogFile(-1, checked.files));
}

// log4cpp, set up from the checked text, writes the checked file even when
// its name (or its directory's) leads into the data directory by the time
// log4cpp opens it: a rolling file's roll-overs included.
TEST_F(KlogConfig, AFileSwappedAfterItWasOpenedIsStillTheOneWritten) {
    struct Case {
        const char* type;
        bool swapDirectory;
        std::vector<std::string> kept;  // in the moved directory
    };
    const Case cases[] = {
        {"FileAppender", false, {"out.log", "out.log.moved"}},
        {"FileAppender", true, {"out.log"}},
        {"RollingFileAppender", true, {"out.log", "out.log.1", "out.log.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.swapDirectory ? ", its directory swapped" : ", the file swapped"));
        ASSERT_EQ(system(("rm -rf '" + dir + "'/*").c_str()), 0);
        ASSERT_EQ(mkdir((dir + "/logs").c_str(), 0755), 0);
        const std::string file = dir + "/logs/out.log";
        LogConfigText checked;
        char why[256] = "";
        const std::string settings = "log4cpp.appender.x.maxFileSize=4096\nlog4cpp.appender.x.maxBackupIndex=2\n";
        ASSERT_TRUE(checkLogProperties(fileAppender(c.type, file, settings), checked, why, sizeof why)) << why;
        std::string text;
        ASSERT_TRUE(openLogConfigFiles(checked, text, why, sizeof why)) << why;
        std::string moved = dir + "/logs";
        if (c.swapDirectory) {
            moved = dir + "/held";
            ASSERT_EQ(rename((dir + "/logs").c_str(), moved.c_str()), 0);
            ASSERT_EQ(symlink(testDataDir().c_str(), (dir + "/logs").c_str()), 0);
        } else {
            ASSERT_EQ(rename(file.c_str(), (file + ".moved").c_str()), 0);
            ASSERT_EQ(symlink((testDataDir() + "0000000077.s").c_str(), file.c_str()), 0);
        }
        writeFile(dir + "/text.properties", text);
        log4cpp::PropertyConfigurator::configure(dir + "/text.properties");
        const std::string line(100, 'l');
        for (int i = 0; i < 100; ++i) log4cpp::Category::getRoot().info("%s", line.c_str());
        log4cpp::Category::shutdownForced();
        EXPECT_EQ(dataDirNames(), std::vector<std::string>{});
        std::vector<std::string> names;
        for (const char* n : {"out.log", "out.log.1", "out.log.2", "out.log.moved"}) {
            if (fileExists(moved + "/" + n)) names.push_back(n);
        }
        EXPECT_EQ(names, c.kept);
        const std::string written = readFile(moved + (c.swapDirectory ? "/out.log" : "/out.log.moved"));
        EXPECT_NE(written.find(line), std::string::npos);
    }
}

// A log line carries no raw control, whatever appender writes it: a name
// from the data directory with escapes is written out as "\x1B".
TEST(KlogEscape, ControlsInAMessageAreWrittenOut) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Cannot remove /d/\x1b]0;PWNED\a\x1b[2JX.a: Is a directory",
         "Cannot remove /d/\\x1B]0;PWNED\\x07\\x1B[2JX.a: Is a directory"},
        {"tab\there, line\nfeed, return\r, DEL\x7f", "tab\\x09here, line\\x0Afeed, return\\x0D, DEL\\x7F"},
        {"C1 \xc2\x9b and \xc2\x80, 8-bit \x9b", "C1 \\xC2\\x9B and \\xC2\\x80, 8-bit \\x9B"},
        {"cut \xe2\x82, overlong \xc0\xaf, surrogate \xed\xa0\x80",
         "cut \\xE2\\x82, overlong \\xC0\\xAF, surrogate \\xED\\xA0\\x80"},
        {"UTF-8 stays: \xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91\xe2\x80\xaf",
         "UTF-8 stays: \xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91\xe2\x80\xaf"},
        // What shows nothing and reorders or hides the text around it:
        // U+202E, U+061C, U+00AD, U+2800, "ok" and a tag, U+FE0F.
        {"/d/\xe2\x80\xae/\xd8\x9c\xc2\xad\xe2\xa0\x80", "/d/\\xE2\\x80\\xAE/\\xD8\\x9C\\xC2\\xAD\\xE2\\xA0\\x80"},
        {"ok\xf3\xa0\x80\x81|\xef\xb8\x8f", "ok\\xF3\\xA0\\x80\\x81|\\xEF\\xB8\\x8F"},
        {"closing line feeds stay\n\n", "closing line feeds stay\n\n"},
        {"\n", "\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeControls(c.in), c.out) << c.in;
        EXPECT_EQ(hasControls(c.in), std::string(c.in) != c.out) << c.in;
    }
}

// On standard error and through a configured appender alike; the system's
// own lines, a closing line feed included, are as they always were.
TEST_F(KlogConfig, APlantedNameReachesNoAppenderRaw) {
    const std::string planted = "Cannot remove " + testDataDir() + "\x1b]0;PWNED\a\x1b[2JX.a: Is a directory";
    const std::string shown = "Cannot remove " + testDataDir() + "\\x1B]0;PWNED\\x07\\x1B[2JX.a: Is a directory";
    const std::string err = captureLog(cKlog::KLOG_INFO, [&] {
        cKlog::getLog("cTransaction").error("%s", planted.c_str());
        cKlog::getLog("cTransaction").info("Read - 0x%s\n", "102DF22A22");
    });
    EXPECT_EQ(err, "ERROR cTransaction: " + shown + "\nINFO cTransaction: Read - 0x102DF22A22\n");
    writeText(toLogFile());
    captureLog(cKlog::KLOG_INFO, [&] {
        cKlog::getLog("cTransaction").error("%s", planted.c_str());
        cKlog::getLog("cIPinterface").debug("%pTX %d\n", static_cast<void*>(nullptr), 5);
    });
    EXPECT_EQ(readFile(logFile), "[ERROR] cTransaction " + shown + "\n[DEBUG] cIPinterface (nil)TX 5\n\n");
}

// Each refusal of openTrusted says why and keeps no descriptor: a file or a
// directory that others may write, a directory name of 256 bytes, a path
// that ends in '/' or is no absolute one.
TEST(KlogOpen, EveryRefusalSaysWhyAndKeepsNoDescriptor) {
    const std::string base = testScratchDir() + "/open";
    const std::string longName(256, 'n');
    const struct {
        const char* name;
        std::string path;
        std::function<void()> make;
        std::string why;
        bool absent;
    } cases[] = {
        {"group-writable file", base + "/etc/file", [&] { chmod((base + "/etc/file").c_str(), 0664); },
         "it is writable by group or others", false},
        {"group-writable directory", base + "/etc/file", [&] { chmod((base + "/etc").c_str(), 0775); },
         "the directory " + base + "/etc is writable by group or others", false},
        {"a directory name of 256 bytes", base + "/" + longName + "/file", [] {},
         "the directory " + base + "/" + longName + " cannot be opened: File name too long", false},
        {"a path that ends in '/'", base + "/etc/", [] {}, "it names a directory", false},
        {"a relative path", "etc/file", [] {}, "its path is not absolute", false},
        {"a file that is a directory", base + "/etc", [] {}, "it is not a regular file", false},
        {"a directory that is a file", base + "/etc/file/more", [] {},
         "the directory " + base + "/etc/file is a link or not a directory", false},
        {"a missing file", base + "/etc/none", [] {}, "it cannot be opened: No such file or directory", true},
        {"a missing directory", base + "/none/file", [] {},
         "the directory " + base + "/none cannot be opened: No such file or directory", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((base + "/etc").c_str(), 0755), 0);
        writeFile(base + "/etc/file", "x=1\n");
        ASSERT_EQ(chmod((base + "/etc/file").c_str(), 0644), 0);
        c.make();
        const int before = openDescriptors();
        char why[512] = "";
        bool absent = !c.absent;
        EXPECT_EQ(openTrusted(c.path.c_str(), absent, why, sizeof why), -1);
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_EQ(std::string(why), c.why);
        EXPECT_EQ(absent, c.absent);
    }
    ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

}  // namespace
