// klog_open.h -- opening a file that only root (or the user running the
// program) can have written, with every directory above it checked.
#ifndef KLOG_KLOG_OPEN_H
#define KLOG_KLOG_OPEN_H

#include <cstddef>

// A descriptor open for reading on path, or -1. The walk goes from "/"
// down, one directory descriptor at a time and never through a link, so
// what is checked is what is opened. Each directory must be owned by root
// or the effective user and writable by neither group nor others, unless it
// is sticky (as /tmp is): there only the owner of an entry may rename it,
// and every entry on the way must pass the owner check itself. The file
// must be a regular file with the same owner and mode rules.
//
// -1 with absent set: the file or a directory on the way does not exist.
// -1 otherwise: why says what failed ("it is a symbolic link", "the
// directory /x is writable by group or others", ...).
int openTrusted(const char* path, bool& absent, char* why, size_t whySize);

// The same walk to the directory that holds path's last component: an
// O_PATH descriptor of that directory, checked as above, with name set to
// the component (inside path). -1 as for openTrusted; a path ending in '/'
// is refused, as it names a directory.
int openTrustedParent(const char* path, const char*& name, bool& absent, char* why, size_t whySize);

// Whether others than the owner may add names to the directory (a sticky
// one that the checks let pass).
bool sharedDirectory(int dir);

#endif
