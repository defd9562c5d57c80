// options.h -- keyd-sim's command line: its options, fault modes and
// exit statuses.
#ifndef TOOLS_KEYD_SIM_OPTIONS_H
#define TOOLS_KEYD_SIM_OPTIONS_H

#include <arpa/inet.h>
#include <netinet/in.h>

// Exit statuses of keyd-sim, as its --help text and man page give them.
constexpr int kExitFailure = 1;  // a failure at start (data directory, socket, port file, preload)
constexpr int kExitUsage = 2;    // bad command line
constexpr int kExitBind = 3;     // the port cannot be bound

enum class Fault {
    NONE,
    SILENT,
    GARBAGE,
    WRONG_TYPE,
    MANY_LOCKS,
    OVERSIZE,
    EMPTY,
    FLOOD,
    LONG_TEXT,
    DIE,
    OTHER_PORT,
    CONTROLS,
};

struct Options {
    long port = 5555;
    // The address the simulator listens on: loopback unless --listen widens it.
    const char* listen = "127.0.0.1";
    in_addr listenAddress = {htonl(INADDR_LOOPBACK)};
    const char* portFile = nullptr;
    const char* dataDir = nullptr;  // required: never /etc/ram/ unasked
    long delayMs = 0;
    long records = 6;
    bool preload = false;
    bool once = false;
    Fault fault = Fault::NONE;
};

// Reads the command line into opt. Returns -1 when the options were read;
// otherwise the exit status (0 after --help or --version, which print on
// standard output; kExitUsage after a message on standard error).
int parseOptions(int argc, char** argv, Options& opt);

#endif
