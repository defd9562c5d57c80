// baseline.cpp -- the start-up baseline that keycmd is measured against.
//
// A dynamically linked C++ program that does what keycmd must do at the very
// least when it starts: set log4cpp up with one appender on standard error at
// priority 600 (info), print the same banner (box name and the count of *.s
// entries of the data directory) and the usage text, made from keycmd's
// command table (app/commands.h, a header: the program links nothing of
// keycmd's). With BENCH_UDP defined it also sends one request datagram for
// the key details to 127.0.0.1:PORT (the first argument) and waits for one
// reply: the floor for `keycmd q`.
//
// The data directory comes from KEYCMD_DATA_DIR, as keycmd takes it; without
// it the program refuses to run (it never looks at the real one).
#include <dirent.h>
#include <unistd.h>
#include <log4cpp/BasicLayout.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/Priority.hh>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/commands.h"

#ifdef BENCH_UDP
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

namespace {

int countRecords(const char* dir) {
    DIR* d = opendir(dir);
    if (d == nullptr) return 0;
    int n = 0;
    while (dirent* e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len >= 2 && e->d_name[len - 2] == '.' && e->d_name[len - 1] == 's') ++n;
    }
    closedir(d);
    return n;
}

#ifdef BENCH_UDP
// The key-details request: type 1, one tag, TAG_SERIAL (0) as a 32-bit 0.
const unsigned char kInfoRequest[] = {0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0, 0, 0, 0};

int exchange(unsigned short port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    unsigned char buffer[1024];
    ssize_t n = -1;
    if (sendto(fd, kInfoRequest, sizeof kInfoRequest, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer) ==
        static_cast<ssize_t>(sizeof kInfoRequest)) {
        n = recv(fd, buffer, sizeof buffer, 0);
    }
    close(fd);
    if (n > 0) printf("Reply of %d bytes, type %u\n", static_cast<int>(n), buffer[0]);
    return n > 0 ? 0 : -1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const char* dir = getenv("KEYCMD_DATA_DIR");
    if (dir == nullptr || *dir == '\0') {
        fprintf(stderr, "bench baseline: set KEYCMD_DATA_DIR\n");
        return 2;
    }
    log4cpp::Category& root = log4cpp::Category::getRoot();
    int fd = dup(STDERR_FILENO);
    log4cpp::Appender* appender = new log4cpp::FileAppender("stderr", fd < 0 ? STDERR_FILENO : fd);
    appender->setLayout(new log4cpp::BasicLayout);
    root.addAppender(appender);
    root.setPriority(600);

    printf("VORN Key Command Line - \033[36m%s\n \033[0m", "COMMS");
    printf("Key has \033[33;1m%d transactions\n\033[0m", countRecords(dir));
#ifdef BENCH_UDP
    if (argc < 2) {
        fprintf(stderr, "usage: bench-udp-baseline PORT\n");
        return 2;
    }
    printf("\033[34;1mRequesting Info...\n\033[0m");
    int status = exchange(static_cast<unsigned short>(atoi(argv[1])));
    printf("DONE\n");
    return status == 0 ? 0 : 1;
#else
    (void)argc;
    (void)argv;
    printf("%s\n", kUsageHead);
    char line[64];
    for (const CommandRow& row : kCommands) {
        usageLine(row, line, sizeof line);
        printf("%s\n", line);
    }
    printf("DONE\n");
    return 0;
#endif
}
