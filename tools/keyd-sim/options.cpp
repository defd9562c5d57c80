// options.cpp -- keyd-sim's command line, read with getopt_long.
#include "tools/keyd-sim/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "tools/common/tool_cli.h"
#include "tools/keyd-sim/records.h"

namespace {

const char kUsage[] =
    "usage: keyd-sim --data-dir DIR [OPTION]...\n"
    "A SIMULATOR of the key daemon, for demonstrations and tests:\n"
    "it is not the key daemon. It answers keycmd's requests (q, open, close,\n"
    "tx) over UDP, only to senders on a loopback address (127.0.0.0/8), and\n"
    "runs until SIGTERM, SIGINT or SIGHUP ends it.\n"
    "\n"
    "  --data-dir DIR    data directory to use (required; sets\n"
    "                    KEYCMD_DATA_DIR); it must exist\n"
    "  --port N          UDP port to listen on (default 5555; 0: the system\n"
    "                    chooses one)\n"
    "  --listen ADDR     IPv4 address to listen on (default 127.0.0.1;\n"
    "                    0.0.0.0: every local address)\n"
    "  --port-file FILE  after binding, write the port number and a line feed\n"
    "                    to FILE (through a new temporary file beside it,\n"
    "                    renamed into place)\n"
    "  --delay MS        wait MS milliseconds before each reply\n"
    "  --records N       number of sample records that tx transfers (default 6)\n"
    "  --preload         store and commit the sample records at start\n"
    "  --once            exit after handling one request\n"
    "  --fault MODE      misbehave on every request; MODE is one of:\n"
    "      silent        never answer\n"
    "      garbage       answer with bytes that are not a message\n"
    "      wrong-type    answer with a message of the request type\n"
    "      many-locks    list 50 connected locks in the key details\n"
    "      oversize      answer with one datagram of 2000 bytes\n"
    "      empty         send an empty datagram before each reply\n"
    "      flood         send 10000 progress replies of 50% before the final one\n"
    "      long-text     result texts of 1000 characters, key name and server\n"
    "                    texts of 450 characters\n"
    "      die           send one progress reply, then exit at once\n"
    "      other-port    send the replies from another local port\n"
    "      controls      result, key name and server texts that carry\n"
    "                    terminal controls (a title, a screen clear)\n"
    "  -h, --help        show this text and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Sample records (tx, --preload), by number: 1, 2, 7, 9, ... valid now\n"
    "within 500 m of the key; 3 without limits; 4 expired; 5 valid only about\n"
    "50 km away; 6, 8, ... valid from tomorrow. Their locks: 102DF22A22,\n"
    "0000000022, then 1000000003, 1000000004, ... The key's position comes\n"
    "from vornkey.lat and vornkey.lon in <data dir>/keyd.conf. A transfer\n"
    "first removes arrived records that an interrupted one left, and commits\n"
    "only when every record was stored.\n"
    "\n"
    "Exit status: 0 ended by a signal or after --once, or after --help or\n"
    "--version; 1 failure at start; 2 bad command line; 3 the port cannot be\n"
    "bound.\n";

struct FaultName {
    Fault fault;
    const char* name;
};

const FaultName kFaults[] = {
    {Fault::SILENT, "silent"},         {Fault::GARBAGE, "garbage"},     {Fault::WRONG_TYPE, "wrong-type"},
    {Fault::MANY_LOCKS, "many-locks"}, {Fault::OVERSIZE, "oversize"},   {Fault::EMPTY, "empty"},
    {Fault::FLOOD, "flood"},           {Fault::LONG_TEXT, "long-text"}, {Fault::DIE, "die"},
    {Fault::OTHER_PORT, "other-port"}, {Fault::CONTROLS, "controls"},
};

enum LongOnly {
    OPT_PORT = 256,
    OPT_PORT_FILE,
    OPT_DATA_DIR,
    OPT_DELAY,
    OPT_RECORDS,
    OPT_PRELOAD,
    OPT_ONCE,
    OPT_FAULT,
    OPT_LISTEN
};

const option kLongOptions[] = {
    {"data-dir", required_argument, nullptr, OPT_DATA_DIR},
    {"port", required_argument, nullptr, OPT_PORT},
    {"port-file", required_argument, nullptr, OPT_PORT_FILE},
    {"listen", required_argument, nullptr, OPT_LISTEN},
    {"delay", required_argument, nullptr, OPT_DELAY},
    {"records", required_argument, nullptr, OPT_RECORDS},
    {"preload", no_argument, nullptr, OPT_PRELOAD},
    {"once", no_argument, nullptr, OPT_ONCE},
    {"fault", required_argument, nullptr, OPT_FAULT},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

constexpr const char* kName = "keyd-sim";

// A whole decimal number from 0 to max.
bool parseNumber(const char* text, uint32_t max, long& value) {
    uint32_t v = 0;
    if (!::parseNumber(text, max, Radix::DECIMAL, v)) return false;
    value = static_cast<long>(v);
    return true;
}

int usageError(const char* what, const char* arg) { return ::usageError(kName, what, arg); }

bool parseFault(const char* text, Fault& fault) {
    for (const FaultName& f : kFaults) {
        if (strcmp(text, f.name) == 0) {
            fault = f.fault;
            return true;
        }
    }
    return false;
}

// One option with its value; -1 when it was taken, else the exit status.
int takeOption(int c, const char* value, Options& opt) {
    switch (c) {
    case 'h': fputs(kUsage, stdout); return flushedOutput(kName);
    case 'V': printf("keyd-sim %s\n", PROJECT_VERSION); return flushedOutput(kName);
    case OPT_PRELOAD: opt.preload = true; break;
    case OPT_ONCE: opt.once = true; break;
    case OPT_PORT:
        if (!parseNumber(value, 65535, opt.port)) {
            return usageError("--port needs a number from 0 to 65535", value);
        }
        break;
    case OPT_LISTEN:
        if (inet_pton(AF_INET, value, &opt.listenAddress) != 1) {
            return usageError("--listen needs an IPv4 address", value);
        }
        opt.listen = value;
        break;
    case OPT_PORT_FILE:
        if (*value == '\0') return usageError("--port-file needs a file", nullptr);
        opt.portFile = value;
        break;
    case OPT_DATA_DIR:
        if (*value == '\0') return usageError("--data-dir needs a directory", nullptr);
        opt.dataDir = value;
        break;
    case OPT_DELAY:
        if (!parseNumber(value, 600000, opt.delayMs)) {
            return usageError("--delay needs milliseconds from 0 to 600000", value);
        }
        break;
    case OPT_RECORDS:
        if (!parseNumber(value, kSampleMaxRecords, opt.records)) {
            return usageError("--records needs a number from 0 to 10000", value);
        }
        break;
    case OPT_FAULT:
        if (*value == '\0') return usageError("--fault needs a mode", nullptr);
        if (!parseFault(value, opt.fault)) return usageError("unknown fault mode", value);
        break;
    }
    return -1;
}

}  // namespace

int parseOptions(int argc, char** argv, Options& opt) {
    useToolName(argv, kName);
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "hV", kLongOptions, nullptr)) != -1) {
        if (c == '?') return usageError(nullptr, nullptr);  // getopt has said why
        const int status = takeOption(c, optarg, opt);
        if (status >= 0) return status;
    }
    if (optind < argc) {
        fprintf(stderr, "keyd-sim: extra operand '%s'\n", argv[optind]);
        return usageError(nullptr, nullptr);
    }
    if (opt.dataDir == nullptr) {
        return usageError("--data-dir DIR is required (the simulator never uses /etc/ram/)", nullptr);
    }
    return -1;
}
