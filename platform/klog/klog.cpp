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

bool configureFromFile(const std::string& path) {
    try {
        log4cpp::PropertyConfigurator::configure(path);
        return true;
    } catch (const log4cpp::ConfigureFailure&) {
        return false;
    }
}

void configureStderr(cKlog::KlogPiority priority) {
    log4cpp::Category& root = log4cpp::Category::getRoot();
    root.removeAllAppenders();
    // dup() so that log4cpp closing its appender never closes our stderr.
    int fd = dup(STDERR_FILENO);
    if (fd < 0) fd = STDERR_FILENO;
    log4cpp::Appender* appender = new log4cpp::FileAppender("stderr", fd);
    appender->setLayout(new LineLayout);
    root.addAppender(appender);
    root.setPriority(static_cast<log4cpp::Priority::Value>(priority));
}

}  // namespace

int cKlog::init(KlogPiority priority) {
    static bool done = false;
    if (done) return 0;
    done = true;
    std::string path = std::string(dataDir()) + "log4cpp.properties";
    struct stat st;
    bool present = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (present && configureFromFile(path)) return 0;
    configureStderr(priority);
    return present ? -1 : 0;
}

log4cpp::Category& cKlog::getLog(const char* name) {
    return log4cpp::Category::getInstance(name ? name : "");
}
