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

// The system's logging configuration file.
constexpr char kLogConfigPath[] = "/etc/keycmd/log4cpp.properties";
// The largest configuration read.
constexpr size_t kLogConfigMaxBytes = 65536;

// kLogConfigPath, or the file that KEYCMD_LOG_CONFIG names (tests use it;
// read with secure_getenv, so set-user-ID runs ignore it).
const char* logConfigPath();

enum class LogConfigCheck {
    ABSENT,   // no such file: the log goes to standard error, nothing said
    USABLE,   // log4cpp may read it
    REFUSED,  // there, but unsafe or unusable: why says what is wrong
};

// Usable when the file is a regular file (not a link), owned by root or by
// the effective user and writable by neither group nor others, in a
// directory that passes the same ownership and mode checks, and when every
// appender it defines that may write a file names that file (log4cpp
// would otherwise create "foobar" in the working directory).
LogConfigCheck checkLogConfig(const char* path, char* why, size_t whySize);

#endif
