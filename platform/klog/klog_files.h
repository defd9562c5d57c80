// klog_files.h -- the files that log4cpp's file appenders write, checked as
// the configuration's own file is and handed to log4cpp so that it opens
// what was checked.
//
// log4cpp opens an appender's file by name, following links and waiting on
// a FIFO, and a rolling appender renames it and opens the name again at each
// roll-over. So the file is made here, through its checked directories,
// never through a link and never waiting, and log4cpp gets a name under
// /proc/self/fd: a file appender that of this very descriptor, a rolling one
// its name below its checked directory's descriptor, in a directory that
// only its owner may change.
#ifndef KLOG_KLOG_FILES_H
#define KLOG_KLOG_FILES_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

struct LogFile {
    std::string appender;  // the appender's name
    std::string path;      // its absolute path
    bool rolling = false;  // renamed and opened again by name at a roll-over
    int dir = -1;          // a rolling file's directory, held while in use
    int fd = -1;           // open for writing while log4cpp sets up
    dev_t device = 0;      // the file that was opened and checked
    ino_t inode = 0;
};

// The file of an appender: every directory from "/" down passes
// openTrustedParent's checks; a rolling file's directory is its owner's
// alone; the file, when it is there already, is a regular file of one link
// (another link could be a name in the data directory), owned by root or
// the effective user.
bool checkLogFile(const LogFile& file, char* why, size_t size);

// The same checks again, then the file opened for appending, created with
// mode 0644 when absent, never through a link, never waiting on a FIFO, and
// checked once more as it is now open. target is the name log4cpp is to
// open (see above).
bool openLogFile(LogFile& file, std::string& target, char* why, size_t size);

// Whether fd is open on a regular file that openLogFile opened and checked.
bool isCheckedLogFile(int fd, const std::vector<LogFile>& files);

// The descriptors log4cpp no longer needs once it has opened the files:
// only rolling files' directories stay.
void releaseLogFiles(std::vector<LogFile>& files);

// Closes everything the files hold.
void closeLogFiles(std::vector<LogFile>& files);

#endif
