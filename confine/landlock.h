// landlock.h -- a Landlock ruleset for the calling process, masked by the
// kernel's ABI.
#ifndef CONFINE_LANDLOCK_H
#define CONFINE_LANDLOCK_H

#include <string>

#include "confine/confine.h"

// Restricts the calling process (and what it starts) to rules, plus write
// access to each regular file open for writing on one of its descriptors
// (and to that file's directory, for one beyond the standard descriptors
// that no standard descriptor shares: a logging library may rename it and
// open its name again), and to each directory it holds open (a rolling log
// file's, which the logging facility keeps for that). Needs no_new_privs
// set, or CAP_SYS_ADMIN.
//
// true with what applied in summary ("ABI 6, 9 rules"); false, with nothing
// changed, and the reason in summary, when the kernel has no Landlock, or a
// rule that must hold cannot be added.
bool applyLandlock(const ConfineRules& rules, std::string& summary);

#endif
