// confine.h -- a program confined to what it needs once it is set up: no new
// privileges, a Landlock ruleset and a system-call denylist.
//
// Each layer is best effort. Where the kernel lacks one (no Landlock, an
// older Landlock ABI than the rules need, no seccomp filters, as under
// qemu-user) the program runs as before, and one debug line of the log says
// what took effect. Nothing is printed otherwise: the console output and the
// exit statuses stay as they are.
#ifndef CONFINE_CONFINE_H
#define CONFINE_CONFINE_H

#include <string>
#include <vector>

struct ConfineRules {
    // Directories (or files) whose files may be read and directories
    // listed, beneath them. An entry that does not exist is left out, but
    // the first (the data directory): without it the ruleset is not
    // applied at all, as a program that could not read its data directory
    // would fail where it ran before.
    std::vector<std::string> read;
    // Directories beneath which regular files may also be made, written,
    // truncated and removed (renamed within one directory).
    std::vector<std::string> write;
    // true: reading is left unrestricted, and read is not used (keyd-sim
    // reads /proc, whose files Landlock's rules cannot hold on to).
    bool readAnywhere = false;
};

// keycmd once its settings are read and its log is open, before it reads a
// record or a datagram: it may read the data directory, its libraries and
// the time zone, and write only the log files already open (and, for a
// log file that a logging library reopens by name, its directory).
void confineCommand();

// keyd-sim once it is bound and has written its port file: it may write
// only the data directory and the files open, read anything, and the
// system calls are those of keycmd.
void confineSimulator();

// What confineCommand and confineSimulator apply: no_new_privs, rules as a
// Landlock ruleset plus the log files found open, and the system-call
// denylist. The text of the debug line is returned (for the tests).
std::string confine(const ConfineRules& rules);

#endif
