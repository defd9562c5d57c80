// record_file.cpp -- paths and reads of the record files.
#include "transaction/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/data_dir.h"

cRecordPath::cRecordPath() {
    const char* dir = dataDir();
    dirLen = strlen(dir);
    if (dirLen >= RECORD_PATH_SIZE) {
        dirLen = RECORD_PATH_SIZE;
        path[0] = '\0';
    } else {
        memcpy(path, dir, dirLen + 1);
        len = dirLen;
    }
}

bool cRecordPath::set(const char* name, const char* suffix) {
    const size_t n = strlen(name), s = strlen(suffix);
    if (dirLen + n + s >= RECORD_PATH_SIZE) return false;
    memcpy(path + dirLen, name, n);
    memcpy(path + dirLen + n, suffix, s);
    len = dirLen + n + s;
    path[len] = '\0';
    return true;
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
