// program.h -- what a program defines for itself and for the platform
// libraries: its data directory, its protocol dictionary and its name.
//
// The program defines them. libkmsg.so.0 reaches the dictionary through a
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

// The program's data directory, always ending in '/' (the program's own code
// takes it from config/data_dir.h, which defines it).
const char* dataDir() PLATFORM_FROM_PROGRAM;

// The program's name, which the system log shows with the process number
// beside each of its lines (the logging facility reaches it weakly; for a
// program that defines none, the name it was started under).
const char* programName() PLATFORM_FROM_PROGRAM;

// The protocol dictionary (kdict.h), which the message library checks every
// tag against when it writes or parses one.
extern const KProtocolDictionary* const protocolDictionary PLATFORM_FROM_PROGRAM;

#endif
