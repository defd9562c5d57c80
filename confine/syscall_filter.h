// syscall_filter.h -- the system calls a confined program never makes,
// refused by a seccomp filter.
#ifndef CONFINE_SYSCALL_FILTER_H
#define CONFINE_SYSCALL_FILTER_H

#include <string>

// Installs a filter under which the calls of the denylist (running another
// program, tracing another process, mounting, loading kernel modules or
// another kernel, BPF, setting the clock, new namespaces, ...) fail with
// EPERM; every other call is allowed, so the platform's libraries keep
// whatever they use. A call of another system-call ABI than the program's
// own fails the same way. Never kills. Needs no_new_privs set, or
// CAP_SYS_ADMIN.
//
// true when the filter is in place; false, and why in summary, when the
// kernel (or an emulator) has no seccomp filters, or the architecture is
// not one this file knows.
bool applySyscallFilter(std::string& summary);

#endif
