// peer_queue.cpp -- a client's receive queue, from /proc/net/udp.
#include "tools/keyd-sim/peer_queue.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

long peerQueueBytes(const sockaddr_in& peer) {
    FILE* table = fopen("/proc/net/udp", "re");
    if (table == nullptr) return -1;
    // "sl: ADDRESS:PORT REMOTE:PORT ST TX:RX ...": the kernel prints the
    // address's bytes as one hexadecimal number in host order, so ours is
    // printed the same way.
    char wanted[16];
    snprintf(wanted, sizeof wanted, "%08X:%04X", static_cast<unsigned>(peer.sin_addr.s_addr),
             static_cast<unsigned>(ntohs(peer.sin_port)));
    char line[512];
    long found = -1;
    while (fgets(line, sizeof line, table) != nullptr) {
        char local[32];
        unsigned long tx = 0, rx = 0;
        if (sscanf(line, " %*[0-9]: %31s %*s %*x %lx:%lx", local, &tx, &rx) != 3) continue;
        if (strcmp(local, wanted) == 0 && static_cast<long>(rx) > found) found = static_cast<long>(rx);
    }
    fclose(table);
    return found;
}
