// klog_guard.h -- an appender that keeps log4cpp's failures from ending
// the program.
//
// log4cpp calls its appenders from a function declared not to throw: an
// exception from a layout or an appender (a failed allocation among them)
// would end the program. Each appender the facility sets up is wrapped in a
// GuardedAppender instead. The first exception turns logging off for the
// rest of the run, with one line on standard error; the command carries on.
#ifndef KLOG_KLOG_GUARD_H
#define KLOG_KLOG_GUARD_H

#include <log4cpp/Appender.hh>

#include <string>

// Whether logging is still on; klogTurnOff ends it and says so once.
bool klogIsOn();
void klogTurnOff(const char* why);
// On again, for a new set-up.
void klogTurnOn();

class GuardedAppender : public log4cpp::Appender {
public:
    // inner lives as long as this one; with owned, this one deletes it.
    GuardedAppender(const std::string& name, log4cpp::Appender* inner, bool owned);
    ~GuardedAppender() override;
    void doAppend(const log4cpp::LoggingEvent& event) override;
    bool reopen() override;
    void close() override;
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout* layout) override;
    void setThreshold(log4cpp::Priority::Value priority) override;
    log4cpp::Priority::Value getThreshold() override;
    void setFilter(log4cpp::Filter* filter) override;
    log4cpp::Filter* getFilter() override;

private:
    log4cpp::Appender* inner_;
    bool owned_;
};

#endif
