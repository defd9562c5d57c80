// klog.cpp -- log4cpp set-up: standard error by default, or the system's
// properties file.
#include "platform/klog/klog.h"

#include <unistd.h>
#include <log4cpp/Appender.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/Layout.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <string>
#include <vector>

#include "platform/klog/klog_config.h"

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

// false, with the reason, when log4cpp cannot use the file. A file that
// fails part-way may have made appenders already: they all go.
bool configureFromFile(const char* path, std::string& why) {
    try {
        log4cpp::PropertyConfigurator::configure(path);
        return true;
    } catch (const log4cpp::ConfigureFailure& e) {
        why = e.what();
    } catch (const std::exception& e) {
        why = e.what();
    }
    resetCategories();
    return false;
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
    resetCategories();
    const char* path = logConfigPath();
    char why[256] = "";
    const LogConfigCheck check = checkLogConfig(path, why, sizeof why);
    if (check == LogConfigCheck::ABSENT) {
        configureStderr(priority);
        return 0;
    }
    if (check == LogConfigCheck::REFUSED) {
        configureStderr(priority);
        getLog("cKlog").error("Ignoring the logging configuration %s: %s", path, why);
        return -1;
    }
    std::string failure;
    if (configureFromFile(path, failure)) return 0;
    configureStderr(priority);
    getLog("cKlog").error("Cannot configure logging from %s: %s", path, failure.c_str());
    return -1;
}

log4cpp::Category& cKlog::getLog(const char* name) { return log4cpp::Category::getInstance(name ? name : ""); }
