// klog_config.h -- the one file that may configure the log, and the checks
// it must pass before log4cpp reads it.
//
// keycmd runs as root and its data directory is written by other programs,
// so the configuration never comes from there: a log4cpp configuration can
// append to any file, create files and abort the process. It comes from one
// fixed system file that only root (or the user running the program) can
// have written.
#ifndef KLOG_KLOG_CONFIG_H
#define KLOG_KLOG_CONFIG_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/klog/klog_files.h"

// The system's logging configuration file.
constexpr char kLogConfigPath[] = "/etc/keycmd/log4cpp.properties";
// The largest configuration read.
constexpr size_t kLogConfigMaxBytes = 65536;
// The largest field width or precision a conversion pattern may ask for.
constexpr unsigned kLogPatternMaxWidth = 1024;

// kLogConfigPath, or the file that KEYCMD_LOG_CONFIG names (tests use it;
// read with secure_getenv, so set-user-ID runs ignore it).
const char* logConfigPath();

enum class LogConfigCheck {
    ABSENT,   // no such file: the log goes to standard error, nothing said
    USABLE,   // log4cpp may read text
    REFUSED,  // there, but unsafe or unusable: why says what is wrong
};

// What log4cpp is to read: text, exactly as checked, and trial, the same
// text with every appender's file replaced by /dev/null, which is tried
// first so that a configuration log4cpp refuses part-way creates no file.
// files are the appenders' files, checked (klog_files.h); fileLines where
// their values stand in text.
struct LogConfigText {
    struct FileLine {
        std::string appender;
        size_t from, to;
    };
    LogConfigText() = default;
    LogConfigText(const LogConfigText&) = delete;
    LogConfigText& operator=(const LogConfigText&) = delete;
    ~LogConfigText();
    std::string text;
    std::string trial;
    std::vector<LogFile> files;
    std::vector<FileLine> fileLines;
    // The configuration's own file (0 when the text came from elsewhere):
    // no appender may write it.
    dev_t configDevice = 0;
    ino_t configInode = 0;
};

// Usable when the file opens through openTrusted (klog_open.h), holds at
// most kLogConfigMaxBytes, and its appenders pass checkLogProperties.
LogConfigCheck checkLogConfig(const char* path, LogConfigText& out, char* why, size_t whySize);

// One pass over the properties, read as log4cpp reads them: a '#' starts a
// comment, keys lose a leading "log4cpp." or "log4j.", the first of a key
// counts. Every appender is a console or syslog one, or names its file
// (log4cpp would otherwise create "foobar" in the working directory) by a
// plain path outside the data directory; every syslog appender names its
// facility; none is an AbortAppender (it ends the program); no conversion
// pattern uses a ${variable} or asks for a width over kLogPatternMaxWidth.
// Values use no ${variable} (log4cpp would put one's value in first);
// appender types are read by their last dotted part, as log4cpp reads them;
// the facility, maxFileSize, maxBackupIndex and maxDaysKeep are plain
// numbers within their bounds; the date formats of a pattern fit log4cpp's
// buffer (klog_date.h); every file is named by an absolute path and passes
// checkLogFile. Fills out (text, trial, files).
bool checkLogProperties(const std::string& text, LogConfigText& out, char* why, size_t whySize);

// Opens every checked file (openLogFile) and gives the text that log4cpp is
// to read: config.text with each file named by its target. false with why
// when a file fails now.
bool openLogConfigFiles(LogConfigText& config, std::string& text, char* why, size_t whySize);

#endif
