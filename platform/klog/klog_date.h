// klog_date.h -- the date formats of a conversion pattern ("%d{...}"),
// checked against log4cpp's buffer.
//
// log4cpp formats a line's time with strftime into a buffer of 100 bytes
// and writes the buffer out whatever strftime returned: a longer text leaves
// the buffer as it was, and the log gets whatever bytes of the stack were
// there.
#ifndef KLOG_KLOG_DATE_H
#define KLOG_KLOG_DATE_H

#include <cstddef>
#include <string>

// log4cpp's buffer for a formatted time, its terminator included.
constexpr size_t kLogDateBuffer = 100;

// Whether every date format of the pattern, read as log4cpp reads it,
// expands to at most kLogDateBuffer - 1 bytes at any time of a year up to
// 9999, in this process's locale and time zone: each month, weekday, half
// of the day and daylight-saving state is tried.
bool logDatesFit(const std::string& pattern);

#endif
