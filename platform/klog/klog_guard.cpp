// klog_guard.cpp -- log4cpp's exceptions turn logging off.
#include "platform/klog/klog_guard.h"

#include <unistd.h>
#include <log4cpp/Layout.hh>
#include <log4cpp/LoggingEvent.hh>

#include <cstdio>
#include <exception>

#include "platform/klog/klog_escape.h"

namespace {
// Passes log events to a wrapped appender while this flag is on, and clears the flag at the first
// exception that an append throws. All GuardedAppender objects share it, so a failure in one
// silences the others too, until klogTurnOn. A failed reopen or close leaves it alone.
bool on = true;
}  // namespace

bool klogIsOn() { return on; }

void klogTurnOn() { on = true; }

void klogTurnOff(const char* why) {
    if (!on) return;
    on = false;
    char line[256];
    const int n = snprintf(line, sizeof line, "ERROR cKlog: Logging is off for the rest of this run: %s\n", why);
    if (n > 0) {
        // snprintf returns the length the whole text needs: 80 writes 80 bytes, but 300 writes
        // 255, without the NUL and with the final newline cut off.
        const size_t size = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
        (void)!write(STDERR_FILENO, line, size);
    }
}

GuardedAppender::GuardedAppender(const std::string& name, log4cpp::Appender* inner, bool owned)
    : log4cpp::Appender(name), inner_(inner), owned_(owned) {}

GuardedAppender::~GuardedAppender() {
    if (owned_) delete inner_;
}

void GuardedAppender::doAppend(const log4cpp::LoggingEvent& event) {
    if (!on) return;
    try {
        if (!hasControls(event.message)) {
            inner_->doAppend(event);
            return;
        }
        // Built inside the try, so a failed allocation while escaping also ends in klogTurnOff.
        log4cpp::LoggingEvent escaped(event.categoryName, escapeControls(event.message), event.ndc, event.priority);
        // The constructor stamps the copy with the current time; the event's own time must be put
        // back.
        escaped.timeStamp = event.timeStamp;
        inner_->doAppend(escaped);
    } catch (const std::exception& e) {
        klogTurnOff(e.what());
    } catch (...) {
        klogTurnOff("an unknown failure");
    }
}

bool GuardedAppender::reopen() {
    try {
        return inner_->reopen();
    } catch (...) {
        return false;
    }
}

void GuardedAppender::close() {
    try {
        inner_->close();
    } catch (...) {
    }
}

// The wrapper lays nothing out itself: a layout given to it is dropped.
void GuardedAppender::setLayout(log4cpp::Layout* layout) { delete layout; }

// Threshold and filter live in the inner appender alone; doAppend here tests neither.
void GuardedAppender::setThreshold(log4cpp::Priority::Value priority) { inner_->setThreshold(priority); }

log4cpp::Priority::Value GuardedAppender::getThreshold() { return inner_->getThreshold(); }

void GuardedAppender::setFilter(log4cpp::Filter* filter) { inner_->setFilter(filter); }

log4cpp::Filter* GuardedAppender::getFilter() { return inner_->getFilter(); }
