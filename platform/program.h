// program.h -- what a program defines for itself and for the platform
// libraries: its data directory and its protocol dictionary.
//
// The program defines both. libkmsg.so.0 reaches the dictionary through a
// weak reference, so that the library also serves a program that defines
// none: it then keeps the kind each tag is encoded with. A strong reference
// would make such a program fail to load. The data directory is the
// program's alone: the logging facility never takes anything from there,
// since other programs write it, and reaches its name the same weak way only
// to keep its appenders out of it.
#ifndef PLATFORM_PROGRAM_H
#define PLATFORM_PROGRAM_H

#include "platform/kmsg/kdict.h"

// Weak only as the message library sees it; a program's definition stays strong.
#if defined(KMSG_BUILD) || defined(KLOG_BUILD)
#define PLATFORM_FROM_PROGRAM __attribute__((weak))
#else
#define PLATFORM_FROM_PROGRAM
#endif

// "/etc/ram/", or the directory that KEYCMD_DATA_DIR names (tests and the
// demo use it), always ending in '/'. The variable is read with
// secure_getenv, so set-user-ID and set-group-ID runs ignore it. The text is
// computed once and stays valid for the whole process.
const char* dataDir() PLATFORM_FROM_PROGRAM;

// The protocol dictionary (kdict.h), which the message library checks every
// tag against when it writes or parses one.
extern const KProtocolDictionary* const protocolDictionary PLATFORM_FROM_PROGRAM;

#endif
