// klog.h -- the logging facility: sets log4cpp up and hands out categories.
#ifndef KLOG_KLOG_H
#define KLOG_KLOG_H

#include <log4cpp/Category.hh>

#if defined(KLOG_BUILD)
#define KLOG_API __attribute__((visibility("default")))
#else
#define KLOG_API
#endif

class KLOG_API cKlog {
public:
    // log4cpp's priority values: a message passes when its value is at most
    // the priority given to init (600 lets info and more severe through).
    // "KlogPiority" is the platform's own spelling of the name, kept so that
    // callers of the platform's library build against this one unchanged.
    enum KlogPiority {
        KLOG_FATAL = 0,
        KLOG_ALERT = 100,
        KLOG_CRIT = 200,
        KLOG_ERROR = 300,
        KLOG_WARN = 400,
        KLOG_NOTICE = 500,
        KLOG_INFO = 600,
        KLOG_DEBUG = 700,
        KLOG_NOTSET = 800,
    };

    // Routes the log: from /etc/keycmd/log4cpp.properties when that file
    // exists and passes the checks of klog_config.h, otherwise one line per
    // message on standard error. Never from the data directory. Returns 0,
    // or -1 when the properties file was refused or could not be used (one
    // error line on standard error says why; the standard error set-up then
    // applies).
    static int init(KlogPiority priority);

    // The category of that name; valid for the rest of the process.
    static log4cpp::Category& getLog(const char* name);
};

#endif
