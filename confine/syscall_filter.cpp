// syscall_filter.cpp -- the seccomp denylist as a classic BPF program.
//
//   load the architecture; not ours: refuse
//   (x86-64) load the number; an x32 one: refuse
//   for each denied number: equal: refuse
//   allow
//
// A denylist, not an allowlist: the platform's libraries are not ours, and
// 32-bit ARM's time64 calls change with the C library.
#include "confine/syscall_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

#if defined(__x86_64__)
#define CONFINE_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__arm__) && !defined(__ARMEB__)
#define CONFINE_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__aarch64__)
#define CONFINE_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define CONFINE_AUDIT_ARCH AUDIT_ARCH_I386
#endif

// The calls refused, by this architecture's numbers (those it lacks are
// left out).
const long kDenied[] = {
    // running another program
    __NR_execve,
#ifdef __NR_execveat
    __NR_execveat,
#endif
#ifdef __NR_uselib
    __NR_uselib,
#endif
// other processes' memory (LeakSanitizer stops the process's threads
// by ptrace, at its exit: a sanitizer build leaves ptrace allowed)
#if !defined(__SANITIZE_ADDRESS__)
    __NR_ptrace,
#endif
    __NR_process_vm_readv,
    __NR_process_vm_writev,
#ifdef __NR_kcmp
    __NR_kcmp,
#endif
    // mounts, the root and namespaces
    __NR_mount,
    __NR_umount2,
#ifdef __NR_umount
    __NR_umount,
#endif
    __NR_pivot_root,
    __NR_chroot,
    __NR_unshare,
    __NR_setns,
#ifdef __NR_open_tree
    __NR_open_tree,
    __NR_move_mount,
    __NR_fsopen,
    __NR_fsconfig,
    __NR_fsmount,
    __NR_fspick,
#endif
#ifdef __NR_mount_setattr
    __NR_mount_setattr,
#endif
    __NR_open_by_handle_at,
    __NR_quotactl,
#ifdef __NR_quotactl_fd
    __NR_quotactl_fd,
#endif
    __NR_swapon,
    __NR_swapoff,
    __NR_acct,
    // the kernel itself
    __NR_init_module,
    __NR_delete_module,
#ifdef __NR_finit_module
    __NR_finit_module,
#endif
#ifdef __NR_kexec_load
    __NR_kexec_load,
#endif
#ifdef __NR_kexec_file_load
    __NR_kexec_file_load,
#endif
    __NR_reboot,
    __NR_bpf,
    __NR_perf_event_open,
    __NR_userfaultfd,
#ifdef __NR_iopl
    __NR_iopl,
#endif
#ifdef __NR_ioperm
    __NR_ioperm,
#endif
    __NR_add_key,
    __NR_request_key,
    __NR_keyctl,
#ifdef __NR_io_uring_setup
    // its operations pass by this filter
    __NR_io_uring_setup,
    __NR_io_uring_enter,
    __NR_io_uring_register,
#endif
    // the clock and the machine's names
    __NR_settimeofday,
    __NR_clock_settime,
    __NR_adjtimex,
    __NR_clock_adjtime,
#ifdef __NR_clock_settime64
    __NR_clock_settime64,
#endif
#ifdef __NR_clock_adjtime64
    __NR_clock_adjtime64,
#endif
#ifdef __NR_stime
    __NR_stime,
#endif
    __NR_sethostname,
    __NR_setdomainname,
};

}  // namespace

bool applySyscallFilter(std::string& summary) {
#ifndef CONFINE_AUDIT_ARCH
    summary = "an architecture without a filter";
    return false;
#else
    const unsigned refuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    std::vector<sock_filter> program;
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, CONFINE_AUDIT_ARCH, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
#if defined(__x86_64__)
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1));  // __X32_SYSCALL_BIT
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
#endif
    for (const long nr : kDenied) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, refuse));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog;
    prog.len = static_cast<unsigned short>(program.size());
    prog.filter = program.data();
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0) {
        summary = strerror(errno);
        return false;
    }
    char text[32];
    snprintf(text, sizeof text, "%zu calls refused", sizeof kDenied / sizeof kDenied[0]);
    summary = text;
    return true;
#endif
}
