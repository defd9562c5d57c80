// peer_queue.h -- how much a client on this machine has not yet read.
#ifndef TOOLS_KEYD_SIM_PEER_QUEUE_H
#define TOOLS_KEYD_SIM_PEER_QUEUE_H

#include <netinet/in.h>

// The bytes waiting in the receive queue of the local UDP socket whose
// address is peer (a client on a loopback address), as the kernel's table
// of UDP sockets shows them; -1 when no such socket is listed or the table
// cannot be read.
long peerQueueBytes(const sockaddr_in& peer);

#endif
