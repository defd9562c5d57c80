/* confine_probe.c -- a library that the e2e tests preload into keycmd, never
   built into a program: at keycmd's first receive, when it is confined,
   it tries what the confinement refuses and reports each outcome on
   standard error, then receives as keycmd asked.

     KEYCMD_PROBE_WRITE  files to create, separated by ':'
     KEYCMD_PROBE_READ   files to read, separated by ':'

   Then it runs /bin/true by execve and by execveat. A line for each:
   "probe: write PATH: OUTCOME", "probe: read PATH: OUTCOME",
   "probe: execve /bin/true: OUTCOME", "probe: execveat /bin/true: OUTCOME",
   OUTCOME "ok" or strerror's text; "probe: done" ends them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

static void report(const char* what, const char* path, int ok, int err) {
    dprintf(STDERR_FILENO, "probe: %s %s: %s\n", what, path, ok ? "ok" : strerror(err));
}

/* Each name of the ':'-separated list in the variable, opened with flags. */
static void tryEach(const char* variable, const char* what, int flags) {
    const char* list = getenv(variable);
    if (list == NULL) return;
    char names[4096];
    snprintf(names, sizeof names, "%s", list);
    char* save = NULL;
    for (char* path = strtok_r(names, ":", &save); path != NULL; path = strtok_r(NULL, ":", &save)) {
        const int fd = open(path, flags | O_CLOEXEC, 0600);
        report(what, path, fd >= 0, errno);
        if (fd >= 0) close(fd);
    }
}

static void probe(void) {
    tryEach("KEYCMD_PROBE_WRITE", "write", O_WRONLY | O_CREAT | O_EXCL);
    tryEach("KEYCMD_PROBE_READ", "read", O_RDONLY);
    char* const argv[] = {(char*)"true", NULL};
    char* const envp[] = {NULL};
    /* Only a refusal returns: /bin/true would replace keycmd, and its
       output would then lack these lines and keycmd's own. */
    execve("/bin/true", argv, envp);
    report("execve", "/bin/true", 0, errno);
#ifdef SYS_execveat
    syscall(SYS_execveat, AT_FDCWD, "/bin/true", argv, envp, 0);
    report("execveat", "/bin/true", 0, errno);
#endif
    dprintf(STDERR_FILENO, "probe: done\n");
}

ssize_t recvfrom(int fd, void* buffer, size_t size, int flags, struct sockaddr* from, socklen_t* length) {
    static int probed;
    if (!probed) {
        probed = 1;
        probe();
    }
    typedef ssize_t (*Recvfrom)(int, void*, size_t, int, struct sockaddr*, socklen_t*);
    static Recvfrom next;
    if (next == NULL) next = (Recvfrom)dlsym(RTLD_NEXT, "recvfrom");
    return next(fd, buffer, size, flags, from, length);
}
