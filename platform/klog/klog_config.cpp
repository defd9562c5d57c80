// klog_config.cpp -- checks of the logging configuration file before log4cpp
// reads it.
#include "platform/klog/klog_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// log4cpp's appender types that write no file of their own. Any other type,
// one spelt through a ${variable} included, must name its file.
const char* const kFilelessAppenders[] = {
    "ConsoleAppender", "SyslogAppender",     "RemoteSyslogAppender", "AbortAppender",
    "IdsaAppender",    "Win32DebugAppender", "NTEventLogAppender",
};
constexpr char kAppenderPrefix[] = "log4cpp.appender.";

bool failed(char* why, size_t size, const char* what, const char* name) {
    snprintf(why, size, "%s%s", what, name);
    return false;
}

// Owned by root or by us, and writable by nobody else.
bool safeOwnerAndMode(const struct stat& st, const char* what, char* why, size_t size) {
    if (st.st_uid != 0 && st.st_uid != geteuid()) return failed(why, size, what, " is not owned by root");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return failed(why, size, what, " is writable by group or others");
    }
    return true;
}

bool safeDirectory(const char* path, char* why, size_t size) {
    const char* slash = strrchr(path, '/');
    std::string dir = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return failed(why, size, "its directory: ", strerror(errno));
    if (!S_ISDIR(st.st_mode)) return failed(why, size, "its directory", " is not a directory");
    return safeOwnerAndMode(st, "its directory", why, size);
}

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool fileless(const std::string& type) {
    for (const char* t : kFilelessAppenders) {
        if (type == t) return true;
    }
    return false;
}

// Calls act(key, value) for each "key=value" property line of the text,
// both trimmed as log4cpp trims them; comments and other lines are skipped.
template <typename Act>
void forEachProperty(const std::string& text, Act act) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        act(trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
    }
}

bool hasProperty(const std::string& text, const std::string& wanted) {
    bool found = false;
    forEachProperty(text, [&](const std::string& key, const std::string&) { found = found || key == wanted; });
    return found;
}

// Every appender defined ("log4cpp.appender.NAME=TYPE") whose type may
// write a file has a "log4cpp.appender.NAME.fileName" line. (No std::set
// here: its template code would be exported by the library.)
bool appendersNameTheirFiles(const std::string& text, char* why, size_t size) {
    const std::string prefix = kAppenderPrefix;
    std::string unnamed;
    forEachProperty(text, [&](const std::string& key, const std::string& value) {
        if (!unnamed.empty() || key.compare(0, prefix.size(), prefix) != 0) return;
        const std::string name = key.substr(prefix.size());
        if (name.find('.') != std::string::npos || fileless(value)) return;
        if (!hasProperty(text, key + ".fileName")) unnamed = name;
    });
    if (unnamed.empty()) return true;
    return failed(why, size, "it names no file for appender ", unnamed.c_str());
}

bool readAll(int fd, std::string& text, char* why, size_t size) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(why, size, "it cannot be read: ", strerror(errno));
        if (n == 0) return true;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kLogConfigMaxBytes) return failed(why, size, "it is larger than 65536 bytes", "");
    }
}

}  // namespace

const char* logConfigPath() {
    const char* env = secure_getenv("KEYCMD_LOG_CONFIG");
    return env != nullptr && env[0] != '\0' ? env : kLogConfigPath;
}

LogConfigCheck checkLogConfig(const char* path, char* why, size_t whySize) {
    // O_NOFOLLOW: a link is refused, not followed; O_NONBLOCK: a FIFO there
    // must not hold the program up.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return LogConfigCheck::ABSENT;
    if (fd < 0) {
        if (errno == ELOOP) {
            failed(why, whySize, "it is a symbolic link", "");
        } else {
            failed(why, whySize, "it cannot be opened: ", strerror(errno));
        }
        return LogConfigCheck::REFUSED;
    }
    struct stat st;
    std::string text;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        failed(why, whySize, "it cannot be examined: ", strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        ok = failed(why, whySize, "it is not a regular file", "");
    } else {
        ok = safeOwnerAndMode(st, "it", why, whySize) && safeDirectory(path, why, whySize) &&
             readAll(fd, text, why, whySize) && appendersNameTheirFiles(text, why, whySize);
    }
    close(fd);
    return ok ? LogConfigCheck::USABLE : LogConfigCheck::REFUSED;
}
