// klog.cpp -- log4cpp set-up: standard error by default, or the system's
// properties file.
#include "platform/klog/klog.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>
#include <log4cpp/Appender.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/Layout.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/klog/klog_config.h"
#include "platform/klog/klog_files.h"
#include "platform/klog/klog_guard.h"
#include "platform/program.h"

namespace {

// "PRIORITY category: message", one line per message: a message's own
// trailing line feeds are dropped so that every entry is a single line.
class LineLayout : public log4cpp::Layout {
public:
    std::string format(const log4cpp::LoggingEvent& event) override {
        std::string msg = event.message;
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
        std::string line = log4cpp::Priority::getPriorityName(event.priority);
        line += ' ';
        line += event.categoryName;
        line += ": ";
        line += msg;
        line += '\n';
        return line;
    }
};

// Drops every appender, also those a properties file made (the categories
// do not own them), and the levels and additivity that one set.
void resetCategories() {
    log4cpp::Category::shutdownForced();
    std::vector<log4cpp::Category*>* all = log4cpp::Category::getCurrentCategories();
    for (log4cpp::Category* c : *all) {
        if (c == &log4cpp::Category::getRoot()) continue;  // the root always keeps a level
        c->setPriority(log4cpp::Priority::NOTSET);
        c->setAdditivity(true);
    }
    delete all;
}

// Each category's appenders, made by a properties file, go behind guards.
// log4cpp's configurator keeps them itself (the categories do not own
// them, so taking them off deletes none); a category that owns one is left
// as it is rather than have it deleted under its guard.
void guardAppenders() {
    std::vector<log4cpp::Category*>* all = log4cpp::Category::getCurrentCategories();
    int n = 0;
    for (log4cpp::Category* c : *all) {
        const log4cpp::AppenderSet appenders = c->getAllAppenders();
        bool owned = false;
        for (log4cpp::Appender* a : appenders) owned = owned || c->ownsAppender(a);
        if (owned) continue;
        c->removeAllAppenders();
        for (log4cpp::Appender* a : appenders) {
            // snprintf, not std::to_string: that one's inlined digit table
            // would become an exported symbol of the library.
            char name[24];
            snprintf(name, sizeof name, "guard-%d", ++n);
            c->addAppender(new GuardedAppender(name, a, false));
        }
    }
    delete all;
}

// log4cpp reads a configuration only by name. It gets the text in a memory
// file, named through this process's descriptor table, so what it reads is
// exactly what was checked and never the path again.
bool configureFromText(const std::string& text, std::string& why) {
    const int fd = memfd_create("log4cpp.properties", MFD_CLOEXEC);
    if (fd < 0) {
        why = "it cannot be held in memory";
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok) why = "it cannot be held in memory";
    char name[32];
    snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    try {
        if (ok) log4cpp::PropertyConfigurator::configure(name);
    } catch (const std::exception& e) {
        why = e.what();
        ok = false;
    } catch (...) {
        why = "an unknown failure";
        ok = false;
    }
    close(fd);
    return ok;
}

// The files of the configuration in use: a rolling file's directory stays
// open while its appender renames the file and opens it again there by its
// name under /proc/self/fd.
std::vector<LogFile> held;

enum class Outcome { CONFIGURED, REFUSED, FAILED };

// The descriptor a file appender of log4cpp's writes (a protected member,
// reached through a derived class's public name for it).
struct FileDescriptorOf : log4cpp::FileAppender {
    using log4cpp::FileAppender::_fd;
};

// Why log4cpp's appender holds no checked file on fd.
std::string unopenedBecause(int fd) {
    return fd >= 0 ? " changed while it was opened" : " could not be opened by log4cpp";
}

// log4cpp opens every appender's file once more, from the text in a memory
// file, and keeps no errno when an open fails: a descriptor table without
// room for them all is found here, and named.
bool roomForAppenders(size_t files, std::string& why) {
    std::vector<int> spare;
    int err = 0;
    for (size_t i = 0; i <= files && err == 0; ++i) {
        const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) err = errno;
        if (fd >= 0) spare.push_back(fd);
    }
    for (const int fd : spare) close(fd);
    if (err == 0) return true;
    char text[96];
    snprintf(text, sizeof text, "its %zu files cannot be opened: %s", files, strerror(err));
    why = text;
    return false;
}

// Every file log4cpp opened is one that was checked, as it is now: a
// rolling file's name is opened by log4cpp itself.
bool theCheckedFiles(const std::vector<LogFile>& files, std::string& why) {
    std::vector<log4cpp::Category*>* all = log4cpp::Category::getCurrentCategories();
    bool ok = true;
    for (log4cpp::Category* c : *all) {
        for (log4cpp::Appender* a : c->getAllAppenders()) {
            auto* file = dynamic_cast<log4cpp::FileAppender*>(a);
            if (file == nullptr) continue;
            const int fd = file->*(&FileDescriptorOf::_fd);
            const bool found = isCheckedLogFile(fd, files);
            if (!found && ok) why = "the file of appender " + a->getName() + unopenedBecause(fd);
            ok = ok && found;
        }
    }
    delete all;
    return ok;
}

// Every line that a syslog appender hands on carries the program's own name
// and process number, whatever syslogName the properties give: keycmd and
// keyd-sim read the same file and must be told apart. syslog(3) takes both
// from the last openlog, and log4cpp's appender opens with no options.
void nameSyslogLines() {
    const char* name = nullptr;  // syslog(3) then takes the name the program was started under
#if defined(KLOG_BUILD)
    if (&programName != nullptr) name = programName();
#else
    name = programName();
#endif
    openlog(name, LOG_PID, 0);
}

// The trial first: a configuration that log4cpp refuses part-way then
// leaves no file of its own behind. Only then are the files made, and
// log4cpp gets their checked descriptors' names. What a failure made always
// goes.
Outcome configureFrom(LogConfigText& config, std::string& why) {
    bool ok = configureFromText(config.trial, why);
    resetCategories();
    if (!ok) return Outcome::FAILED;
    char reason[256] = "";
    std::string text;
    if (!openLogConfigFiles(config, text, reason, sizeof reason)) {
        why = reason;
        return Outcome::REFUSED;
    }
    if (!roomForAppenders(config.files.size(), why)) return Outcome::REFUSED;
    if (!configureFromText(text, why)) {
        resetCategories();
        return Outcome::FAILED;
    }
    if (!theCheckedFiles(config.files, why)) {
        resetCategories();
        return Outcome::REFUSED;
    }
    releaseLogFiles(config.files);
    guardAppenders();
    nameSyslogLines();
    held = std::move(config.files);
    config.files.clear();
    return Outcome::CONFIGURED;
}

void configureStderr(cKlog::KlogPiority priority) {
    log4cpp::Category& root = log4cpp::Category::getRoot();
    // dup() so that log4cpp closing its appender never closes our stderr.
    int fd = dup(STDERR_FILENO);
    if (fd < 0) fd = STDERR_FILENO;
    log4cpp::Appender* appender = new log4cpp::FileAppender("stderr", fd);
    appender->setLayout(new LineLayout);
    root.addAppender(new GuardedAppender("guard-stderr", appender, true));
    root.setPriority(static_cast<log4cpp::Priority::Value>(priority));
}

int setUp(cKlog::KlogPiority priority) {
    resetCategories();
    closeLogFiles(held);
    klogTurnOn();
    const char* path = logConfigPath();
    char why[256] = "";
    LogConfigText config;
    const LogConfigCheck check = checkLogConfig(path, config, why, sizeof why);
    if (check == LogConfigCheck::ABSENT) {
        configureStderr(priority);
        return 0;
    }
    if (check == LogConfigCheck::REFUSED) {
        configureStderr(priority);
        cKlog::getLog("cKlog").error("Ignoring the logging configuration %s: %s", path, why);
        return -1;
    }
    std::string failure;
    const Outcome outcome = configureFrom(config, failure);
    if (outcome == Outcome::CONFIGURED) return 0;
    configureStderr(priority);
    if (outcome == Outcome::REFUSED) {
        cKlog::getLog("cKlog").error("Ignoring the logging configuration %s: %s", path, failure.c_str());
    } else {
        cKlog::getLog("cKlog").error("Cannot configure logging from %s: %s", path, failure.c_str());
    }
    return -1;
}

}  // namespace

// A later call sets the log up anew. Whatever log4cpp throws turns logging
// off: the program goes on without it.
int cKlog::init(KlogPiority priority) {
    try {
        return setUp(priority);
    } catch (const std::exception& e) {
        klogTurnOff(e.what());
    } catch (...) {
        klogTurnOff("an unknown failure");
    }
    return -1;
}

// log4cpp makes a category on first use; should that fail, the root serves.
log4cpp::Category& cKlog::getLog(const char* name) {
    try {
        return log4cpp::Category::getInstance(name ? name : "");
    } catch (...) {
        klogTurnOff("a category cannot be made");
        return log4cpp::Category::getRoot();
    }
}
