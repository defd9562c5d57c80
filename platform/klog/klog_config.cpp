// klog_config.cpp -- checks of the logging configuration before log4cpp
// reads it.
#include "platform/klog/klog_config.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/klog/klog_date.h"
#include "platform/klog/klog_files.h"
#include "platform/klog/klog_open.h"
#include "platform/program.h"

namespace {

// The first of files[0, end) that names path, or end. There are at most
// 64 file appenders: a search through them costs less than a tree would
// in code.
size_t firstNaming(const std::vector<LogFile>& files, size_t end, const std::string& path) {
    size_t i = 0;
    while (i < end && files[i].path != path) ++i;
    return i;
}

// log4cpp's appender types that write no file of their own.
const char* const kFilelessAppenders[] = {"ConsoleAppender", "SyslogAppender", "LocalSyslogAppender"};
constexpr char kAppender[] = "appender.";
constexpr char kFileName[] = ".fileName";
constexpr char kFacility[] = ".facility";
constexpr char kMaxFileSize[] = ".maxFileSize";
constexpr char kMaxBackupIndex[] = ".maxBackupIndex";
constexpr char kMaxDaysKeep[] = ".maxDaysKeep";
constexpr char kPattern[] = ".ConversionPattern";
constexpr char kTarget[] = ".target";
constexpr char kSyslogHost[] = ".syslogHost";
constexpr char kCategoryPrefix[] = "category.";
constexpr char kRootCategory[] = "rootCategory";

// The bounds of what log4cpp reads with atoi. A roll-over renames every
// backup, so a large maxBackupIndex with a small maxFileSize renames without
// end; at most 1000 backups, a roll-over at most every 4 KiB. syslog knows
// the facilities 0 to 23. log4cpp turns maxDaysKeep into seconds in 32 bits
// (ten years).
struct Bound {
    const char* key;
    unsigned long low, high;
};
constexpr Bound kFacilityBound = {kFacility, 0, 23};
constexpr Bound kMaxFileSizeBound = {kMaxFileSize, 4096, 2147483647};
constexpr Bound kMaxBackupIndexBound = {kMaxBackupIndex, 0, 1000};
constexpr Bound kMaxDaysKeepBound = {kMaxDaysKeep, 0, 3650};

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

// The volume a configuration may make of one message: each category's
// appender writes each line it is given, and a pattern writes the message
// once for every %m in it.
constexpr size_t kMaxAppenderUses = 32;    // appenders named by the categories, counted at each
constexpr size_t kMaxFileAppenders = 64;   // appenders with a file: a descriptor or two each
constexpr size_t kMaxPatternFields = 64;   // conversions in one pattern (each at most 1024 wide)
constexpr size_t kMaxPatternMessages = 4;  // %m in one pattern
// A file name, and a backup's ("NAME.1000"), fit one path component.
constexpr size_t kMaxNameLength = 255;

// A setting of an appender's; the first line of its key counts.
struct Setting {
    bool given = false;
    std::string value;
    void take(const std::string& v) {
        if (given) return;
        given = true;
        value = v;
    }
};

// What an appender's lines say.
struct Appender {
    std::string name;
    Setting type, file, facility, maxFileSize, maxBackupIndex, maxDaysKeep, target, syslogHost;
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

// The pattern's conversions ("%%" is none) are at most kMaxPatternFields,
// and its messages at most kMaxPatternMessages.
bool volumeBounded(const std::string& pattern) {
    size_t fields = 0, messages = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (++i < pattern.size() && pattern[i] == '%') continue;
        while (i < pattern.size() &&
               (pattern[i] == '-' || pattern[i] == '.' || (pattern[i] >= '0' && pattern[i] <= '9')))
            ++i;
        ++fields;
        if (i < pattern.size() && pattern[i] == 'm') ++messages;
    }
    return fields <= kMaxPatternFields && messages <= kMaxPatternMessages;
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

// The file is the data directory, or anything below it: by its resolved
// path, and by the device and inode of each directory above it, so that a
// bind mount of the data directory, seen under another path, is found too.
bool insideDataDir(const std::string& file) {
    char real[PATH_MAX];
    if (realpath(theDataDir(), real) == nullptr) return false;
    const std::string dir = real;
    const std::string path = resolved(file);
    if (path.empty()) return false;
    if (path == dir || dir == "/" || path.compare(0, dir.size() + 1, dir + "/") == 0) return true;
    struct stat data;
    if (stat(real, &data) != 0) return false;
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
        struct stat above;
        if (stat(path.substr(0, slash).c_str(), &above) == 0 && above.st_dev == data.st_dev &&
            above.st_ino == data.st_ino) {
            return true;
        }
    }
    return false;
}

// The digits of n.
size_t digitsOf(unsigned long long n) {
    size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// A rolling file's name leaves room for its backups' suffix: ".N" up to
// maxBackupIndex (1 unless given), a daily one's ".YYYY-MM-DD".
bool roomForBackups(const Appender& a, const std::string& type) {
    const size_t slash = a.file.value.rfind('/');
    const size_t name = a.file.value.size() - (slash == std::string::npos ? 0 : slash + 1);
    size_t suffix = 0;
    if (type == "RollingFileAppender") {
        const unsigned long long index =
            a.maxBackupIndex.given ? strtoull(a.maxBackupIndex.value.c_str(), nullptr, 10) : 1;
        suffix = 1 + digitsOf(index);
    } else if (type == "DailyRollingFileAppender") {
        suffix = sizeof ".YYYY-MM-DD" - 1;
    }
    return name + suffix <= kMaxNameLength;
}

// A numeric IPv4 loopback address, as the remote syslog appender takes it
// without asking a resolver.
bool loopbackAddress(const std::string& host) {
    in_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// A console appender's target, as log4cpp reads it (stdout unless given).
bool toStandardError(const Appender& a) {
    if (!a.target.given) return false;
    std::string t = a.target.value;
    for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return t == "stderr";
}

// A plain decimal number within the bound, as atoi would read it whole.
bool withinBound(const Setting& s, const Bound& b) {
    if (!s.given) return true;
    const std::string& v = s.value;
    if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long n = strtoull(v.c_str(), nullptr, 10);
    return n >= b.low && n <= b.high;
}

bool bounded(const Appender& a, const Setting& s, const Bound& b, char* why, size_t size) {
    if (withinBound(s, b)) return true;
    snprintf(why, size, "the %s of appender %s is not a number from %lu to %lu", b.key + 1, a.name.c_str(), b.low,
             b.high);
    return false;
}

// log4cpp takes the type's last dotted part ("org.apache.log4j.FileAppender").
std::string typeOf(const Appender& a) {
    const size_t dot = a.type.value.rfind('.');
    return dot == std::string::npos ? a.type.value : a.type.value.substr(dot + 1);
}

// A file appender's file: a plain absolute path outside the data
// directory, checked to the last directory (klog_files.h).
// A path that several appenders name is checked once, for the first.
bool checkFile(const Appender& a, bool rolling, LogConfigText& out, char* why, size_t size) {
    if (!a.file.given || a.file.value.empty()) return failed(why, size, "it names no file for appender %s", a.name);
    if (a.file.value[0] != '/')
        return failed(why, size, "the file of appender %s is not named by an absolute path", a.name);
    if (insideDataDir(a.file.value)) return failed(why, size, "appender %s writes into the data directory", a.name);
    const size_t earlier = firstNaming(out.files, out.files.size(), a.file.value);
    const bool seen = earlier != out.files.size();
    if (seen && (rolling || out.files[earlier].rolling)) {
        snprintf(why, size, "appenders %s and %s write one file, and a rolling one renames it",
                 out.files[earlier].appender.c_str(), a.name.c_str());
        return false;
    }
    if (!roomForBackups(a, typeOf(a))) {
        return failed(why, size, "the file name of appender %s leaves no room for its backups' names", a.name);
    }
    out.files.emplace_back();
    LogFile& file = out.files.back();
    file.appender = a.name;
    file.path = a.file.value;
    file.rolling = rolling;
    return (seen && !rolling) || checkLogFile(file, why, size);
}

bool checkAppender(const Appender& a, bool used, LogConfigText& out, char* why, size_t size) {
    const std::string type = typeOf(a);
    if (type == "AbortAppender") return failed(why, size, "appender %s would end the program", a.name);
    // Without a facility log4cpp hands syslog an invalid one (-8): every
    // line then carries a wrong priority, after a complaint of syslog's.
    if ((type == "LocalSyslogAppender" || type == "SyslogAppender") && !a.facility.given) {
        return failed(why, size, "appender %s names no facility (1 is the user facility)", a.name);
    }
    if (type == "SyslogAppender" && (!a.syslogHost.given || !loopbackAddress(a.syslogHost.value))) {
        return failed(why, size, "the syslogHost of appender %s is not a numeric loopback address (127.0.0.1)", a.name);
    }
    if (type == "ConsoleAppender" && used && !toStandardError(a)) {
        return failed(why, size, "console appender %s writes standard output, not standard error (target=stderr)",
                      a.name);
    }
    for (const char* t : kFilelessAppenders) {
        if (type == t) return bounded(a, a.facility, kFacilityBound, why, size);
    }
    const bool rolling = type == "RollingFileAppender" || type == "DailyRollingFileAppender";
    if (type == "RollingFileAppender" && (!bounded(a, a.maxFileSize, kMaxFileSizeBound, why, size) ||
                                          !bounded(a, a.maxBackupIndex, kMaxBackupIndexBound, why, size))) {
        return false;
    }
    if (type == "DailyRollingFileAppender" && !bounded(a, a.maxDaysKeep, kMaxDaysKeepBound, why, size)) return false;
    return checkFile(a, rolling, out, why, size);
}

// Two properties in the order of their appenders' names, and those of one
// appender in the order of the file: they are compared by where they lie
// in it, so the sort is stable.
struct PropertyRef {
    const Property* p;
};

int byAppender(const void* a, const void* b) {
    const Property* pa = static_cast<const PropertyRef*>(a)->p;
    const Property* pb = static_cast<const PropertyRef*>(b)->p;
    const int order = pa->name.compare(pb->name);
    if (order != 0) return order;
    return pa < pb ? -1 : pa > pb;
}

// The appenders the properties define, each with its first type and file,
// sorted by name: one sort in place of a search per appender. The C
// library's sort of pointers, not std::stable_sort of the properties,
// whose instances took a third of this library's code.
std::vector<Appender> appendersOf(const std::vector<Property>& props) {
    std::vector<PropertyRef> order;
    order.reserve(props.size());
    for (const Property& p : props) order.push_back({&p});
    if (!order.empty()) qsort(order.data(), order.size(), sizeof(PropertyRef), byAppender);
    std::vector<Appender> all;
    for (const PropertyRef& each : order) {
        const Property& p = *each.p;
        if (all.empty() || all.back().name != p.name) {
            all.emplace_back();
            all.back().name = p.name;
        }
        Appender& a = all.back();
        const std::string own = kAppender + p.name;
        const std::string tail = p.key.substr(std::min(own.size(), p.key.size()));
        if (p.key == own) a.type.take(p.value);
        if (tail == kFileName) a.file.take(p.value);
        if (tail == kFacility) a.facility.take(p.value);
        if (tail == kMaxFileSize) a.maxFileSize.take(p.value);
        if (tail == kMaxBackupIndex) a.maxBackupIndex.take(p.value);
        if (tail == kMaxDaysKeep) a.maxDaysKeep.take(p.value);
        if (tail == kTarget) a.target.take(p.value);
        if (tail == kSyslogHost) a.syslogHost.take(p.value);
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

namespace {

// A value of log4cpp's own: it puts a variable's value (the environment's
// first, then an earlier key's) in place of each ${name} in every value,
// so that a value with one is not what the checks see. None is taken.
bool checkValue(const std::string& key, const std::string& name, const std::string& value, char* why, size_t size) {
    const bool pattern = endsWith(key, kPattern);
    if (value.find("${") != std::string::npos) {
        if (pattern) return failed(why, size, "the pattern of %s uses a variable", key);
        if (endsWith(key, kFileName))
            return failed(why, size, "the file of appender %s is named through a variable", name);
        return failed(why, size, "the value of %s uses a variable", key);
    }
    if (pattern && !widthsBounded(value)) return failed(why, size, "the pattern of %s asks for a width over 1024", key);
    if (pattern && !volumeBounded(value)) {
        return failed(why, size, "the pattern of %s has more than 64 conversions or more than 4 messages (%%m)", key);
    }
    if (pattern && !logDatesFit(value)) {
        return failed(why, size, "the pattern of %s has a date that may be longer than 99 bytes", key);
    }
    return true;
}

// The appenders a category's value names ("INFO, a, b": the priority
// first), each time it names them.
void usesOf(const std::string& value, std::vector<std::string>& uses) {
    size_t comma = value.find(',');
    while (comma != std::string::npos) {
        const size_t next = value.find(',', comma + 1);
        const std::string name = trimmed(value, comma + 1, next == std::string::npos ? value.size() : next);
        if (!name.empty()) uses.push_back(name);
        comma = next;
    }
}

// text with every appender's file value (the rest of its line) replaced by
// the appender's target, /dev/null for those without one.
std::string withFiles(const LogConfigText& config, const std::vector<std::string>& targets) {
    std::string text;
    size_t pos = 0;
    for (const LogConfigText::FileLine& line : config.fileLines) {
        text.append(config.text, pos, line.from - pos);
        std::string target = "/dev/null";
        for (size_t i = 0; i < config.files.size() && i < targets.size(); ++i) {
            if (config.files[i].appender == line.appender) target = targets[i];
        }
        text += target;
        pos = line.to;
    }
    text.append(config.text, pos, std::string::npos);
    return text;
}

}  // namespace

LogConfigText::~LogConfigText() { closeLogFiles(files); }

bool checkLogProperties(const std::string& text, LogConfigText& out, char* why, size_t whySize) {
    std::vector<Property> props;
    std::vector<std::string> uses;
    closeLogFiles(out.files);
    out.fileLines.clear();
    if (&out.text != &text) out.text = text;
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
        if (!name.empty() && endsWith(key, kFileName)) out.fileLines.push_back({name, eq + 1, end});
        pos = end + 1;
        if (key.empty()) continue;
        const std::string value = trimmed(text, eq + 1, stop);
        if (!checkValue(key, name, value, why, whySize)) return false;
        if (key == kRootCategory || key.compare(0, sizeof kCategoryPrefix - 1, kCategoryPrefix) == 0) {
            usesOf(value, uses);
        }
        if (!name.empty()) props.push_back(Property{name, key, value});
    }
    out.trial = withFiles(out, {});
    if (uses.size() > kMaxAppenderUses) {
        return failed(why, whySize, "its categories name more than 32 appenders, and each writes every line");
    }
    for (const Appender& a : appendersOf(props)) {
        const bool used = std::find(uses.begin(), uses.end(), a.name) != uses.end();
        if (a.type.given && !checkAppender(a, used, out, why, whySize)) return false;
        if (out.files.size() > kMaxFileAppenders) return failed(why, whySize, "more than 64 appenders write files");
    }
    return true;
}

namespace {

// The file just opened for config.files[i] is neither the configuration
// itself nor one that another appender names by another path (a bind
// mount shows one directory under two paths): device and inode decide.
bool anotherName(const LogConfigText& config, size_t i, char* why, size_t whySize) {
    const LogFile& file = config.files[i];
    if (config.configInode != 0 && file.device == config.configDevice && file.inode == config.configInode) {
        return failed(why, whySize, "appender %s writes the logging configuration itself", file.appender);
    }
    for (size_t j = 0; j < i; ++j) {
        const LogFile& other = config.files[j];
        if (other.inode == 0 || other.device != file.device || other.inode != file.inode || other.path == file.path)
            continue;
        snprintf(why, whySize, "appenders %s and %s write one file by two names", other.appender.c_str(),
                 file.appender.c_str());
        return false;
    }
    return true;
}

}  // namespace

// A file that several appenders name is opened once: log4cpp opens it
// again for each of them.
bool openLogConfigFiles(LogConfigText& config, std::string& text, char* why, size_t whySize) {
    std::vector<std::string> targets(config.files.size());
    for (size_t i = 0; i < config.files.size(); ++i) {
        const size_t same = firstNaming(config.files, i, config.files[i].path);
        if (same != i) {
            targets[i] = targets[same];
        } else if (!openLogFile(config.files[i], targets[i], why, whySize) || !anotherName(config, i, why, whySize)) {
            return false;
        }
    }
    text = withFiles(config, targets);
    return true;
}

LogConfigCheck checkLogConfig(const char* path, LogConfigText& out, char* why, size_t whySize) {
    bool absent = false;
    const int fd = openTrusted(path, absent, why, whySize);
    if (fd < 0) return absent ? LogConfigCheck::ABSENT : LogConfigCheck::REFUSED;
    out.text.clear();
    struct stat st;
    if (fstat(fd, &st) == 0) {
        out.configDevice = st.st_dev;
        out.configInode = st.st_ino;
    }
    bool ok = readAll(fd, out.text, why, whySize);
    // log4cpp reads a line only up to a NUL byte; the checks would see more.
    if (ok && out.text.find('\0') != std::string::npos) ok = failed(why, whySize, "it holds a NUL byte");
    ok = ok && checkLogProperties(out.text, out, why, whySize);
    close(fd);
    return ok ? LogConfigCheck::USABLE : LogConfigCheck::REFUSED;
}
