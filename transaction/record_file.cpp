// record_file.cpp -- paths and reads of the record files.
#include "transaction/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/data_dir.h"

bool recordPath(char (&path)[RECORD_PATH_SIZE], const char* name, const char* suffix) {
    int n = snprintf(path, sizeof path, "%s%s%s", dataDir(), name, suffix);
    return n >= 0 && n < RECORD_PATH_SIZE;
}

int readRecordFile(const char* path, unsigned char (&buffer)[MSG_BUFFER_SIZE]) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // One read: a regular file gives everything up to the buffer's size, or
    // up to its end.
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n < 0 ? -1 : static_cast<int>(n);
}
