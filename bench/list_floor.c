/* list_floor.c -- the C floor of `keycmd s`: open the data directory
 * (KEYCMD_DATA_DIR), read every entry whose name ends in ".s" into a
 * 1,024-byte buffer when fstat says it is a regular file (a FIFO or a device
 * planted under a record's name must never be read), and print 14 short
 * lines per file. Nothing is parsed: this is the least any listing of these
 * files can cost. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
    const char* dirName = getenv("KEYCMD_DATA_DIR");
    if (dirName == NULL || *dirName == '\0') {
        fprintf(stderr, "bench-list-floor: set KEYCMD_DATA_DIR\n");
        return 2;
    }
    DIR* dir = opendir(dirName);
    if (dir == NULL) return 1;
    int n = 0;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        size_t len = strlen(e->d_name);
        if (len < 2 || e->d_name[len - 2] != '.' || e->d_name[len - 1] != 's') continue;
        int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            continue;
        }
        unsigned char buffer[1024];
        ssize_t got = read(fd, buffer, sizeof buffer);
        close(fd);
        if (got < 16) continue;
        ++n;
        printf("========== Transaction %d ==========\n", n);
        for (int i = 0; i < 13; ++i) printf("Field %2d: %u\n", i, buffer[i]);
        printf("\n");
    }
    closedir(dir);
    return 0;
}
