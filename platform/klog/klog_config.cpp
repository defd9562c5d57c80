// klog_config.cpp -- checks of the logging configuration before log4cpp
// reads it.
#include "platform/klog/klog_config.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/klog/klog_open.h"
#include "platform/program.h"

namespace {

// log4cpp's appender types that write no file of their own.
const char* const kFilelessAppenders[] = {"ConsoleAppender", "SyslogAppender", "LocalSyslogAppender"};
constexpr char kAppender[] = "appender.";
constexpr char kFileName[] = ".fileName";
constexpr char kFacility[] = ".facility";
constexpr char kPattern[] = ".ConversionPattern";

bool failed(char* why, size_t size, const char* format, const std::string& name = "") {
    snprintf(why, size, format, name.c_str());
    return false;
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string trimmed(const std::string& s, size_t from, size_t to) {
    const char* space = " \t\r\n";
    const size_t b = s.find_first_not_of(space, from);
    if (b == std::string::npos || b >= to) return "";
    return s.substr(b, s.find_last_not_of(space, to - 1) - b + 1);
}

// What an appender's lines say; the first of each counts.
struct Appender {
    std::string name;
    bool typed = false, named = false, facility = false;
    std::string type, file;
};

struct Property {
    std::string name, key, value;
};

// A key's appender name ("f" of "appender.f.fileName"), or "".
std::string appenderOf(const std::string& key) {
    const size_t n = sizeof kAppender - 1;
    if (key.compare(0, n, kAppender) != 0) return "";
    return key.substr(n, key.find('.', n) == std::string::npos ? std::string::npos : key.find('.', n) - n);
}

// Every field width and precision of a conversion pattern ("%-20.30m") is
// at most kLogPatternMaxWidth: log4cpp would allocate whatever is asked.
bool widthsBounded(const std::string& pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        ++i;
        unsigned long width = 0;
        for (; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (c >= '0' && c <= '9') {
                width = width * 10 + static_cast<unsigned long>(c - '0');
                if (width > kLogPatternMaxWidth) return false;
            } else if (c == '.' || c == '-') {
                width = 0;
            } else {
                break;
            }
        }
    }
    return true;
}

// The path that a relative or absolute file name resolves to, links and
// ".." followed; "" when its directory does not exist (log4cpp cannot
// create one).
std::string resolved(const std::string& file) {
    char real[PATH_MAX];
    if (realpath(file.c_str(), real) != nullptr) return real;
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    if (realpath(dir.c_str(), real) == nullptr) return "";
    return std::string(real) + "/" + file.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The program's data directory; a program that defines none has the
// device's.
const char* theDataDir() {
#if defined(KLOG_BUILD)
    if (&dataDir == nullptr) return "/etc/ram/";
#endif
    return dataDir();
}

// The file is the data directory, or anything below it.
bool insideDataDir(const std::string& file) {
    char real[PATH_MAX];
    if (realpath(theDataDir(), real) == nullptr) return false;
    const std::string dir = real;
    const std::string path = resolved(file);
    if (path.empty()) return false;
    return path == dir || dir == "/" || path.compare(0, dir.size() + 1, dir + "/") == 0;
}

bool checkAppender(const Appender& a, char* why, size_t size) {
    std::string type = a.type;
    if (type.compare(0, 17, "org.apache.log4j.") == 0) type = type.substr(17);
    if (type == "AbortAppender") return failed(why, size, "appender %s would end the program", a.name);
    // Without a facility log4cpp hands syslog an invalid one (-8): every
    // line then carries a wrong priority, after a complaint of syslog's.
    if ((type == "LocalSyslogAppender" || type == "SyslogAppender") && !a.facility) {
        return failed(why, size, "appender %s names no facility (1 is the user facility)", a.name);
    }
    for (const char* t : kFilelessAppenders) {
        if (type == t) return true;
    }
    if (!a.named || a.file.empty()) return failed(why, size, "it names no file for appender %s", a.name);
    if (a.file.find("${") != std::string::npos) {
        return failed(why, size, "the file of appender %s is named through a variable", a.name);
    }
    if (insideDataDir(a.file)) return failed(why, size, "appender %s writes into the data directory", a.name);
    return true;
}

// The appenders the properties define, each with its first type and file,
// sorted by name: one sort in place of a search per appender.
std::vector<Appender> appendersOf(std::vector<Property>& props) {
    std::stable_sort(props.begin(), props.end(), [](const Property& a, const Property& b) { return a.name < b.name; });
    std::vector<Appender> all;
    for (const Property& p : props) {
        if (all.empty() || all.back().name != p.name) {
            all.emplace_back();
            all.back().name = p.name;
        }
        Appender& a = all.back();
        const std::string own = kAppender + p.name;
        if (p.key == own && !a.typed) {
            a.typed = true;
            a.type = p.value;
        } else if (p.key == own + kFileName && !a.named) {
            a.named = true;
            a.file = p.value;
        } else if (p.key == own + kFacility) {
            a.facility = true;
        }
    }
    return all;
}

bool readAll(int fd, std::string& text, char* why, size_t size) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(why, size, "it cannot be read: %s", strerror(errno));
        if (n == 0) return true;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kLogConfigMaxBytes) return failed(why, size, "it is larger than 65536 bytes");
    }
}

}  // namespace

const char* logConfigPath() {
    const char* env = secure_getenv("KEYCMD_LOG_CONFIG");
    return env != nullptr && env[0] != '\0' ? env : kLogConfigPath;
}

bool checkLogProperties(const std::string& text, LogConfigText& out, char* why, size_t whySize) {
    std::vector<Property> props;
    out.trial.clear();
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const size_t hash = text.find('#', pos);
        const size_t stop = std::min(end, hash);
        const size_t eq = text.find('=', pos);
        std::string key = eq < stop ? trimmed(text, pos, eq) : "";
        const size_t dot = key.find('.');
        if (key.compare(0, dot, "log4cpp") == 0 || key.compare(0, dot, "log4j") == 0) key.erase(0, dot + 1);
        const std::string name = appenderOf(key);
        const bool fileName = !name.empty() && endsWith(key, kFileName);
        out.trial.append(text, pos, fileName ? eq + 1 - pos : end - pos);
        out.trial += fileName ? "/dev/null\n" : "\n";
        pos = end + 1;
        if (key.empty()) continue;
        const std::string value = trimmed(text, eq + 1, stop);
        // log4cpp puts a variable's value in first: its widths go unseen.
        if (endsWith(key, kPattern) && value.find("${") != std::string::npos) {
            return failed(why, whySize, "the pattern of %s uses a variable", key);
        }
        if (endsWith(key, kPattern) && !widthsBounded(value)) {
            return failed(why, whySize, "the pattern of %s asks for a width over 1024", key);
        }
        if (!name.empty()) props.push_back(Property{name, key, value});
    }
    for (const Appender& a : appendersOf(props)) {
        if (a.typed && !checkAppender(a, why, whySize)) return false;
    }
    return true;
}

LogConfigCheck checkLogConfig(const char* path, LogConfigText& out, char* why, size_t whySize) {
    bool absent = false;
    const int fd = openTrusted(path, absent, why, whySize);
    if (fd < 0) return absent ? LogConfigCheck::ABSENT : LogConfigCheck::REFUSED;
    out.text.clear();
    const bool ok = readAll(fd, out.text, why, whySize) && checkLogProperties(out.text, out, why, whySize);
    close(fd);
    return ok ? LogConfigCheck::USABLE : LogConfigCheck::REFUSED;
}
