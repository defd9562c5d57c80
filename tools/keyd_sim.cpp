// keyd_sim.cpp -- keyd-sim: a stand-in for the key daemon, for demonstrations
// and end-to-end tests. It answers keycmd's requests over UDP on the local
// machine and can misbehave in chosen ways (--fault).
//
// Exit status: 0 ended by SIGTERM/SIGINT or after --once; 1 a failure at
// start (socket, port file); 2 bad command line; 3 the port cannot be bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "interface/ip_interface.h"
#include "keyclient/vocabulary.h"
#include "platform/data_dir.h"
#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "tools/sim_records.h"
#include "transaction/clock.h"
#include "transaction/store.h"
#include "transaction/transaction.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBind = 3;

constexpr uint32_t kSimSerial = 0x4B455931;
constexpr int kFloodReplies = 10000;
// The flood goes out in bursts, with a pause after each one, so that a
// client that reads more slowly than we send does not lose datagrams in its
// socket's receive queue.
constexpr int kFloodBurst = 50;
constexpr long kFloodPauseMs = 10;
constexpr int kManyLocks = 50;
constexpr size_t kOversize = 2000;
constexpr size_t kLongResult = 1000;
// Key name and server text of a long-text details reply: the whole reply must
// still fit the client's 1024-byte receive buffer.
constexpr size_t kLongDetail = 450;

const char kUsage[] =
    "usage: keyd-sim [OPTION]...\n"
    "A SIMULATOR of the key daemon, for demonstrations and tests:\n"
    "it is not the key daemon. It answers keycmd's requests (q, open, close,\n"
    "tx) over UDP, only to senders on a loopback address (127.0.0.0/8), and\n"
    "runs until SIGTERM or SIGINT ends it.\n"
    "\n"
    "  --port N          UDP port to listen on (default 5555; 0: the system\n"
    "                    chooses one)\n"
    "  --port-file FILE  after binding, write the port number and a line feed\n"
    "                    to FILE (through a temporary file renamed into place)\n"
    "  --data-dir DIR    data directory instead of /etc/ram/ (sets\n"
    "                    KEYCMD_DATA_DIR)\n"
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
    "  --help            show this text and exit\n"
    "\n"
    "Sample records (tx, --preload), by number: 1, 2, 7, 9, ... valid now\n"
    "within 500 m of the key; 3 without limits; 4 expired; 5 valid only about\n"
    "50 km away; 6, 8, ... valid from tomorrow. Their locks: 102DF22A22,\n"
    "0000000022, then 1000000003, 1000000004, ... The key's position comes\n"
    "from vornkey.lat and vornkey.lon in <data dir>/keyd.conf.\n"
    "\n"
    "Exit status: 0 ended by a signal or after --once, 1 failure at start,\n"
    "2 bad command line, 3 the port cannot be bound.\n";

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
};

struct FaultName {
    Fault fault;
    const char* name;
};

const FaultName kFaults[] = {
    {Fault::SILENT, "silent"},         {Fault::GARBAGE, "garbage"},
    {Fault::WRONG_TYPE, "wrong-type"}, {Fault::MANY_LOCKS, "many-locks"},
    {Fault::OVERSIZE, "oversize"},     {Fault::EMPTY, "empty"},
    {Fault::FLOOD, "flood"},           {Fault::LONG_TEXT, "long-text"},
    {Fault::DIE, "die"},               {Fault::OTHER_PORT, "other-port"},
};

struct Options {
    long port = 5555;
    const char* portFile = nullptr;
    const char* dataDir = nullptr;
    long delayMs = 0;
    long records = 6;
    bool preload = false;
    bool once = false;
    Fault fault = Fault::NONE;
};

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

// A whole decimal number in [min, max].
bool parseNumber(const char* text, long min, long max, long& value) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    value = v;
    return true;
}

int usageError(const char* what, const char* arg) {
    fprintf(stderr, "keyd-sim: %s%s%s\nTry 'keyd-sim --help'.\n", what, arg ? ": " : "",
            arg ? arg : "");
    return kExitUsage;
}

// 0 when the options were read; otherwise the exit status (-1: --help shown).
int parseOptions(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() -> bool {
            if (value == nullptr) return false;
            ++i;
            return true;
        };
        if (strcmp(a, "--help") == 0) {
            fputs(kUsage, stdout);
            return -1;
        } else if (strcmp(a, "--preload") == 0) {
            opt.preload = true;
        } else if (strcmp(a, "--once") == 0) {
            opt.once = true;
        } else if (strcmp(a, "--port") == 0) {
            if (!needValue() || !parseNumber(value, 0, 65535, opt.port)) {
                return usageError("--port needs a number from 0 to 65535", value);
            }
        } else if (strcmp(a, "--port-file") == 0) {
            if (!needValue() || *value == '\0') return usageError("--port-file needs a file", nullptr);
            opt.portFile = value;
        } else if (strcmp(a, "--data-dir") == 0) {
            if (!needValue() || *value == '\0') return usageError("--data-dir needs a directory", nullptr);
            opt.dataDir = value;
        } else if (strcmp(a, "--delay") == 0) {
            if (!needValue() || !parseNumber(value, 0, 600000, opt.delayMs)) {
                return usageError("--delay needs milliseconds from 0 to 600000", value);
            }
        } else if (strcmp(a, "--records") == 0) {
            if (!needValue() || !parseNumber(value, 0, kSampleMaxRecords, opt.records)) {
                return usageError("--records needs a number from 0 to 10000", value);
            }
        } else if (strcmp(a, "--fault") == 0) {
            if (!needValue()) return usageError("--fault needs a mode", nullptr);
            bool known = false;
            for (const FaultName& f : kFaults) {
                if (strcmp(value, f.name) == 0) {
                    opt.fault = f.fault;
                    known = true;
                }
            }
            if (!known) return usageError("unknown fault mode", value);
        } else {
            return usageError("unknown option", a);
        }
    }
    return 0;
}

// Sleeps, but returns early when a signal asks us to stop.
void sleepMs(long ms) {
    timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (!stopRequested && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

typedef std::string Datagram;

Datagram serialise(KMsg& msg) {
    unsigned char buffer[4096];
    unsigned short length = msg.getMsg(buffer, sizeof buffer);
    if (length == 0) fprintf(stderr, "keyd-sim: a reply could not be serialised\n");
    return Datagram(reinterpret_cast<const char*>(buffer), length);
}

Datagram progressReply(int percent) {
    KMsg reply(MSG_REPLY);
    reply.addTag(KTagFactory::createKTag(TAG_PROGRESS, static_cast<unsigned char>(percent)));
    return serialise(reply);
}

Datagram finalReply(const std::string& result, const char* colour) {
    KMsg reply(MSG_REPLY);
    reply.addTag(KTagFactory::createString(TAG_RESULT, result.c_str()));
    reply.addTag(KTagFactory::createString(TAG_DESC, colour));
    return serialise(reply);
}

// text followed by a space and the digits 0123456789 over and over, up to
// length characters.
std::string longText(const std::string& text, size_t length) {
    std::string s = text + ' ';
    for (size_t i = 0; s.size() < length; ++i) s += static_cast<char>('0' + i % 10);
    s.resize(length);
    return s;
}

std::string lockText(const LockTag& lock) {
    char text[LOCKTAG_TEXT_SIZE];
    lockTagText(lock, text);
    return text;
}

struct Request {
    enum Kind { UNKNOWN, INFO, OPEN, CLOSE, TRANSFER } kind = UNKNOWN;
    bool haveLock = false;
    LockTag lock = {{0, 0, 0, 0, 0}};
    std::string name = "unknown";  // for the log line
};

// A request is a MSG_REQUEST whose first marker tag says what it asks for;
// open and close also need a 5-byte TAG_LOCKTAG.
Request parseRequest(const unsigned char* data, int length) {
    Request r;
    KMsg* msg = KMsg::parseMsg(data, static_cast<unsigned short>(length));
    if (msg == nullptr) {
        r.name = "no message";
        return r;
    }
    if (msg->type == MSG_REQUEST) {
        msg->gotoFirst();
        while (KTag* tag = msg->getTag()) {
            if (r.kind == Request::UNKNOWN) {
                switch (tag->id) {
                case TAG_SERIAL: r.kind = Request::INFO; break;
                case TAG_OPEN: r.kind = Request::OPEN; break;
                case TAG_CLOSE: r.kind = Request::CLOSE; break;
                case TAG_START: r.kind = Request::TRANSFER; break;
                default: break;
                }
            }
            if (tag->id == TAG_LOCKTAG && tag->kind == KIND_BYTES) {
                KTagBytes* bytes = static_cast<KTagBytes*>(tag);
                if (bytes->length() == sizeof r.lock.bytes) {
                    bytes->getValue(r.lock.bytes, sizeof r.lock.bytes);
                    r.haveLock = true;
                }
            }
        }
    } else {
        r.name = "message of type " + std::to_string(msg->type);
    }
    delete msg;
    switch (r.kind) {
    case Request::INFO: r.name = "q"; break;
    case Request::TRANSFER: r.name = "tx"; break;
    case Request::OPEN:
    case Request::CLOSE:
        if (r.haveLock) {
            r.name = (r.kind == Request::OPEN ? "open " : "close ") + lockText(r.lock);
        } else {
            r.name = r.kind == Request::OPEN ? "open without lock" : "close without lock";
            r.kind = Request::UNKNOWN;
        }
        break;
    case Request::UNKNOWN: break;
    }
    return r;
}

// What a request is answered with, before any fault is applied.
struct Answer {
    std::vector<Datagram> replies;
    std::string outcome;  // for the log line
};

void addFinal(Answer& a, const std::string& result, const char* colour, const Options& opt) {
    a.outcome = result;
    a.replies.push_back(finalReply(opt.fault == Fault::LONG_TEXT ? longText(result, kLongResult) : result,
                                   colour));
}

void answerInfo(Answer& a, uint16_t port, const Options& opt) {
    const bool longTexts = opt.fault == Fault::LONG_TEXT;
    const int locks = opt.fault == Fault::MANY_LOCKS ? kManyLocks : 2;
    const std::string keyName = longTexts ? longText("SIM-KEY", kLongDetail) : "SIM-KEY";
    const std::string server = longTexts ? longText("127.0.0.1", kLongDetail) : "127.0.0.1";
    const int count = countTransactions();
    KMsg reply(MSG_REPLY);
    reply.addTag(KTagFactory::createUInt32(TAG_SERIAL, kSimSerial));
    reply.addTag(KTagFactory::createString(TAG_KEYNAME, keyName.c_str()));
    reply.addTag(KTagFactory::createString(TAG_SERVER, server.c_str()));
    reply.addTag(KTagFactory::createUInt16(TAG_PORT, port));
    reply.addTag(KTagFactory::createUInt32(TAG_TXCOUNT, static_cast<uint32_t>(count)));
    for (int i = 1; i <= locks; ++i) {
        LockTag lock = sampleLockTag(static_cast<uint32_t>(i));
        reply.addTag(KTagFactory::createKTag(TAG_LOCKTAG, lock.bytes, sizeof lock.bytes));
    }
    a.replies.push_back(serialise(reply));
    a.outcome = "key details, " + std::to_string(count) + " transactions, " + std::to_string(locks) +
                " locks";
}

// Decides an open or close on the lock's committed record and the key's
// configured position.
void answerLock(Answer& a, const Request& r, const Options& opt) {
    for (int percent : {25, 50, 75}) a.replies.push_back(progressReply(percent));
    const std::string hex = lockText(r.lock);
    const std::string prefix = "Lock " + hex;
    const std::string path = std::string(dataDir()) + hex + ".s";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        addFinal(a, prefix + " refused: no record", "red", opt);
        return;
    }
    cTransaction record(r.lock);
    fflush(stdout);
    const SamplePosition key = configuredKeyPosition();
    const int check = record.checkTime(key.lat, key.lon);
    switch (check) {
    case CHECK_OK:
        addFinal(a, prefix + (r.kind == Request::OPEN ? " opened" : " closed"), "green", opt);
        break;
    case CHECK_EXPIRED: addFinal(a, prefix + " refused: expired", "red", opt); break;
    case CHECK_OUTSIDE_WINDOW:
        addFinal(a, prefix + " refused: outside the validity window", "red", opt);
        break;
    case CHECK_OUTSIDE_AREA: addFinal(a, prefix + " refused: outside the area", "red", opt); break;
    case CHECK_NO_POSITION: addFinal(a, prefix + " refused: no position", "red", opt); break;
    default:
        addFinal(a, prefix + " refused: check " + std::to_string(check), "red", opt);
        break;
    }
}

// Stores the sample set as arrived records and commits it. progress, when
// given, receives one progress reply per record (never 0 or 100 percent:
// the final reply draws the full bar). Returns the commit's count.
int transferSamples(long count, std::vector<Datagram>* progress) {
    const int32_t now = presentTime();
    const SamplePosition centre = sampleCentre(configuredKeyPosition());
    for (long i = 1; i <= count; ++i) {
        KMsg* record = buildSampleRecord(static_cast<uint32_t>(i), now, centre);
        if (storeTransaction(record) < 0) {
            fprintf(stderr, "keyd-sim: record %ld could not be stored\n", i);
        }
        delete record;
        const int percent = static_cast<int>(i * 90 / count);
        if (progress && percent > 0) progress->push_back(progressReply(percent));
    }
    return commitTransactions();
}

void answerTransfer(Answer& a, const Options& opt) {
    const int n = transferSamples(opt.records, &a.replies);
    addFinal(a, "Transferred " + std::to_string(n) + " transactions", "green", opt);
}

Answer answer(const Request& r, uint16_t port, const Options& opt) {
    Answer a;
    switch (r.kind) {
    case Request::INFO: answerInfo(a, port, opt); break;
    case Request::OPEN:
    case Request::CLOSE: answerLock(a, r, opt); break;
    case Request::TRANSFER: answerTransfer(a, opt); break;
    case Request::UNKNOWN: addFinal(a, "Unknown request", "red", opt); break;
    }
    return a;
}

bool isLoopback(const sockaddr_in& addr) {
    return addr.sin_family == AF_INET && (ntohl(addr.sin_addr.s_addr) >> 24) == 127;
}

// Where the replies go: back through the server socket, or, for the
// other-port fault, from a second socket on another local port.
class Sender {
public:
    Sender(cIPinterface& serverSocket, bool otherPort) : server(serverSocket) {
        if (otherPort) {
            other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (other < 0) fprintf(stderr, "keyd-sim: no second socket: %s\n", strerror(errno));
        }
    }
    ~Sender() {
        if (other >= 0) close(other);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void send(const Datagram& d) {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(d.data());
        if (other < 0) {
            server.send(data, static_cast<int>(d.size()));
            return;
        }
        const sockaddr_in& peer = server.peerAddress();
        if (sendto(other, data, d.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) < 0) {
            fprintf(stderr, "keyd-sim: sending from the second socket failed: %s\n", strerror(errno));
        }
    }

private:
    cIPinterface& server;
    int other = -1;
};

void sendReplies(Sender& out, const std::vector<Datagram>& replies, const Options& opt) {
    for (const Datagram& d : replies) {
        if (opt.delayMs > 0) sleepMs(opt.delayMs);
        if (stopRequested) return;
        out.send(d);
    }
}

// Applies the fault mode to the answer and sends what is left of it.
void deliver(Sender& out, const Answer& a, const Options& opt) {
    std::vector<Datagram> replies;
    switch (opt.fault) {
    case Fault::NONE:
    case Fault::MANY_LOCKS:
    case Fault::LONG_TEXT:
    case Fault::OTHER_PORT: replies = a.replies; break;
    case Fault::SILENT: break;
    case Fault::GARBAGE:
        // A reply head that announces 65535 tags, followed by plain text.
        replies.push_back(Datagram("\x00\xFF\xFFnot a message", 16));
        break;
    case Fault::WRONG_TYPE: {
        KMsg msg(MSG_REQUEST);
        msg.addTag(KTagFactory::createKTag(TAG_PROGRESS, 50));
        msg.addTag(KTagFactory::createString(TAG_RESULT, "Reply of the wrong type"));
        msg.addTag(KTagFactory::createString(TAG_DESC, "green"));
        replies.push_back(serialise(msg));
        break;
    }
    case Fault::OVERSIZE: {
        // A well-formed reply, larger than the client's receive buffer.
        const size_t overhead = 3 + 4 + 4 + 5;  // message head, two tag heads, "green"
        KMsg msg(MSG_REPLY);
        msg.addTag(KTagFactory::createString(TAG_RESULT, longText("Oversize", kOversize - overhead).c_str()));
        msg.addTag(KTagFactory::createString(TAG_DESC, "green"));
        replies.push_back(serialise(msg));
        break;
    }
    case Fault::EMPTY:
        for (const Datagram& d : a.replies) {
            replies.push_back(Datagram());
            replies.push_back(d);
        }
        break;
    case Fault::FLOOD: {
        const Datagram half = progressReply(50);
        for (int i = 0; i < kFloodReplies && !stopRequested; ++i) {
            out.send(half);
            if ((i + 1) % kFloodBurst == 0) sleepMs(kFloodPauseMs);
        }
        if (!a.replies.empty()) replies.push_back(a.replies.back());
        break;
    }
    case Fault::DIE: break;  // handled before the answer is made
    }
    sendReplies(out, replies, opt);
}

bool writePortFile(const char* file, uint16_t port) {
    const std::string temp = std::string(file) + ".tmp" + std::to_string(getpid());
    FILE* f = fopen(temp.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = fprintf(f, "%u\n", static_cast<unsigned>(port)) > 0;
    ok = fclose(f) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), file) == 0;
    if (!ok) remove(temp.c_str());
    return ok;
}

void installSignals() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked receive returns at once
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    int status = parseOptions(argc, argv, opt);
    if (status != 0) return status < 0 ? 0 : status;
    // Before anything asks for the data directory: dataDir() reads it once.
    if (opt.dataDir && setenv("KEYCMD_DATA_DIR", opt.dataDir, 1) != 0) {
        fprintf(stderr, "keyd-sim: cannot set KEYCMD_DATA_DIR\n");
        return kExitFailure;
    }
    installSignals();
    cKlog::init(cKlog::KLOG_INFO);

    struct stat st;
    if (stat(dataDir(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "keyd-sim: warning: data directory %s does not exist\n", dataDir());
    }
    if (opt.preload) {
        const int n = transferSamples(opt.records, nullptr);
        fprintf(stderr, "keyd-sim: preloaded %d records into %s\n", n, dataDir());
    }

    cIPinterface* server = nullptr;
    try {
        server = new cIPinterface(static_cast<uint16_t>(opt.port));
    } catch (const interface::BindException&) {
        fprintf(stderr, "keyd-sim: cannot bind UDP port %ld\n", opt.port);
        return kExitBind;
    } catch (const interface::OpenException&) {
        fprintf(stderr, "keyd-sim: cannot create a UDP socket\n");
        return kExitFailure;
    }
    const uint16_t port = server->localPort();
    if (opt.portFile && !writePortFile(opt.portFile, port)) {
        fprintf(stderr, "keyd-sim: cannot write the port file %s\n", opt.portFile);
        delete server;
        return kExitFailure;
    }
    fprintf(stderr, "keyd-sim: SIMULATOR listening on UDP port %u, data directory %s\n",
            static_cast<unsigned>(port), dataDir());

    unsigned char buffer[2048];
    while (!stopRequested) {
        // Our own socket times out every 3 seconds: just wait again.
        const int n = server->receive(buffer, sizeof buffer, 5000);
        if (n < 0) continue;
        const sockaddr_in from = server->peerAddress();
        char address[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        if (!isLoopback(from)) {
            fprintf(stderr, "keyd-sim: ignored a datagram from %s\n", address);
            continue;
        }
        const Request request = parseRequest(buffer, n);
        Sender out(*server, opt.fault == Fault::OTHER_PORT);
        if (opt.fault == Fault::DIE) {
            out.send(progressReply(25));
            fprintf(stderr, "keyd-sim: %s from %s:%u: dying mid-exchange\n", request.name.c_str(),
                    address, static_cast<unsigned>(ntohs(from.sin_port)));
            fflush(stdout);
            fflush(stderr);
            _exit(0);
        }
        const Answer a = answer(request, port, opt);
        deliver(out, a, opt);
        fprintf(stderr, "keyd-sim: %s from %s:%u: %s\n", request.name.c_str(), address,
                static_cast<unsigned>(ntohs(from.sin_port)), a.outcome.c_str());
        if (opt.once) break;
    }
    delete server;
    return 0;
}
