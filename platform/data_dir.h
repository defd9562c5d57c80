// data_dir.h -- where the configuration and the record files live.
//
// The program defines dataDir(). Nothing but the record files and keyd.conf
// is ever taken from there: other programs write that directory.
#ifndef PLATFORM_DATA_DIR_H
#define PLATFORM_DATA_DIR_H

// "/etc/ram/", or the directory that KEYCMD_DATA_DIR names (tests and the
// demo use it), always ending in '/'. The variable is read with
// secure_getenv, so set-user-ID and set-group-ID runs ignore it. The text is
// computed once and stays valid for the whole process.
const char* dataDir();

#endif
