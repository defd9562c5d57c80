// data_dir.h -- the data directory, where the key daemon and keycmd keep the
// settings file and the records.
#ifndef CONFIG_DATA_DIR_H
#define CONFIG_DATA_DIR_H

// "/etc/ram/", or the directory that KEYCMD_DATA_DIR names (the demo and the
// end-to-end tests use it), or the one that setDataDir gave; always ending
// in '/'. The variable is read with secure_getenv, so set-user-ID and
// set-group-ID runs ignore it. Fixed at the first call and valid for the
// whole process.
const char* dataDir();

// Fixes the data directory to dir (a '/' is added when it has none) for a
// program that is told it on its command line, or for the tests. false, and
// nothing changes, when dir is empty or the directory is already fixed:
// code that has asked for it must never see another one.
bool setDataDir(const char* dir);

// The settings file: dataDir() + "keyd.conf".
const char* configPath();

#endif
