// klog.cpp -- log4cpp set-up: standard error by default, or a properties file.
#include "platform/klog/klog.h"

#include <log4cpp/Appender.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/Layout.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/PropertyConfigurator.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/data_dir.h"

// Weak: the facility also serves programs that name no data directory.
extern const char* dataDir() __attribute__((weak));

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

// false, with the reason, when log4cpp cannot use the file.
bool configureFromFile(const std::string& path, std::string& why) {
    try {
        log4cpp::PropertyConfigurator::configure(path);
        return true;
    } catch (const log4cpp::ConfigureFailure& e) {
        why = e.what();
        return false;
    }
}

void configureStderr(cKlog::KlogPiority priority) {
    log4cpp::Category& root = log4cpp::Category::getRoot();
    // dup() so that log4cpp closing its appender never closes our stderr.
    int fd = dup(STDERR_FILENO);
    if (fd < 0) fd = STDERR_FILENO;
    log4cpp::Appender* appender = new log4cpp::FileAppender("stderr", fd);
    appender->setLayout(new LineLayout);
    root.addAppender(appender);
    root.setPriority(static_cast<log4cpp::Priority::Value>(priority));
}

}  // namespace

// A later call sets the log up anew.
int cKlog::init(KlogPiority priority) {
    // Drops every appender, also those a properties file made, which the
    // categories do not own.
    log4cpp::Category::shutdownForced();
    const std::string path = std::string(dataDir ? dataDir() : "/etc/ram/") + "log4cpp.properties";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        configureStderr(priority);
        return 0;
    }
    std::string why;
    if (configureFromFile(path, why)) return 0;
    configureStderr(priority);
    getLog("cKlog").error("Cannot configure logging from %s: %s", path.c_str(), why.c_str());
    return -1;
}

log4cpp::Category& cKlog::getLog(const char* name) {
    return log4cpp::Category::getInstance(name ? name : "");
}
