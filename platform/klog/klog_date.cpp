// klog_date.cpp -- date formats measured with the strftime log4cpp uses.
#include "platform/klog/klog_date.h"

#include <ctime>

namespace {

// log4cpp's names for its own formats; "%l" is the milliseconds.
std::string logFormatOf(const std::string& given) {
    if (given.empty() || given == "ISO8601") return "%Y-%m-%d %H:%M:%S,%l";
    if (given == "ABSOLUTE") return "%H:%M:%S,%l";
    if (given == "DATE") return "%d %b %Y %H:%M:%S,%l";
    return given;
}

// log4cpp puts the milliseconds, three digits, in place of the first "%l"
// before strftime sees the format.
std::string withMilliseconds(std::string format) {
    const size_t at = format.find("%l");
    if (at != std::string::npos) format.replace(at, 2, "000");
    return format;
}

bool fitsAt(const std::string& format, const struct tm& when) {
    char buffer[kLogDateBuffer];
    return strftime(buffer, sizeof buffer, format.c_str(), &when) != 0;
}

// Every month, weekday, half of the day and daylight-saving state of the
// year 9999: the names differ in length, the numbers are at their widest.
bool dateFits(const std::string& given) {
    const std::string format = withMilliseconds(logFormatOf(given));
    if (format.empty()) return true;
    tzset();
    const time_t now = time(nullptr);
    struct tm when;
    if (localtime_r(&now, &when) == nullptr) return false;
    when.tm_year = 9999 - 1900;
    for (int dst = 0; dst < 2; ++dst) {
        when.tm_isdst = dst;
        when.tm_zone = tzname[dst];
        for (int month = 0; month < 12; ++month) {
            for (int day = 0; day < 7; ++day) {
                for (int hour = 0; hour < 24; hour += 12) {
                    when.tm_mon = month;
                    when.tm_wday = day;
                    when.tm_mday = 28 - day;
                    when.tm_hour = hour;
                    if (!fitsAt(format, when)) return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

// Read as log4cpp's PatternLayout reads a pattern: after '%' a width
// ("-20", ".30"), the conversion character, then a "{...}" that belongs to
// it. A digit or sign more than log4cpp takes only makes one more date seen.
bool logDatesFit(const std::string& pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        ++i;
        while (i < pattern.size() &&
               (pattern[i] == '-' || pattern[i] == '.' || (pattern[i] >= '0' && pattern[i] <= '9'))) {
            ++i;
        }
        if (i >= pattern.size()) break;
        const char conversion = pattern[i];
        std::string given;
        if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
            const size_t close = pattern.find('}', i + 2);
            const size_t end = close == std::string::npos ? pattern.size() : close;
            given = pattern.substr(i + 2, end - i - 2);
            i = end;
        }
        if (conversion == 'd' && !dateFits(given)) return false;
    }
    return true;
}
