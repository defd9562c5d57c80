/* count_floor.c -- the C floor of keycmd's banner count: read the data
 * directory (KEYCMD_DATA_DIR) and count the entries whose name ends in ".s". */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    const char* dirName = getenv("KEYCMD_DATA_DIR");
    if (dirName == NULL || *dirName == '\0') {
        fprintf(stderr, "bench-count-floor: set KEYCMD_DATA_DIR\n");
        return 2;
    }
    DIR* dir = opendir(dirName);
    if (dir == NULL) return 1;
    int n = 0;
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        size_t len = strlen(e->d_name);
        if (len >= 2 && e->d_name[len - 2] == '.' && e->d_name[len - 1] == 's') ++n;
    }
    closedir(dir);
    printf("Key has %d transactions\n", n);
    return 0;
}
