// fuzz_support.h -- what several fuzz targets share: a silenced console and a
// checked-property macro. The temporary data directory and file writing come
// from the unit tests' support (tests/test_support.h).
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// A violated property: stop at once, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) { \
            fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            abort(); \
        } \
    } while (0)

namespace fuzz {

// The product prints to stdout; libFuzzer reports on stderr.
inline void silenceStdout() {
    fflush(stdout);
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(dup2(fd, STDOUT_FILENO) == STDOUT_FILENO);
    close(fd);
}

}  // namespace fuzz

#endif
