// fuzz_support.h -- what several fuzz targets share: a private data
// directory, a silenced console and a checked-property macro.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A violated property: stop at once, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                      \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__,         \
                    __LINE__, #cond);                                         \
            abort();                                                          \
        }                                                                     \
    } while (0)

namespace fuzz {

// Makes a fresh directory under $TMPDIR (or /tmp), points KEYCMD_DATA_DIR at
// it before anything asks dataDir(), and removes it at exit. Returns it with
// its trailing '/'.
inline const std::string& privateDataDir() {
    static const std::string dir = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/keycmd-fuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        setenv("KEYCMD_DATA_DIR", pattern.c_str(), 1);
        return pattern + "/";
    }();
    return dir;
}

// Removes the directory and the files in it; for atexit.
inline void removePrivateDataDir() {
    const std::string& dir = privateDataDir();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' && (e->d_name[1] == '\0' ||
                                        (e->d_name[1] == '.' && e->d_name[2] == '\0')))
                continue;
            unlink((dir + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// Writes the bytes to path, replacing it.
inline void writeFile(const std::string& path, const void* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        FUZZ_CHECK(n > 0);
        p += n;
        size -= static_cast<size_t>(n);
    }
    close(fd);
}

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
