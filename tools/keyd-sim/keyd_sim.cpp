// keyd_sim.cpp -- keyd-sim: a stand-in for the key daemon, for demonstrations
// and end-to-end tests. It answers keycmd's requests over UDP on the local
// machine and can misbehave in chosen ways (--fault). It never runs without
// an explicit --data-dir, so that started bare on a device it cannot write
// sample grants where the daemon keeps its records.
//
// Exit status: 0 ended by SIGTERM/SIGINT/SIGHUP, after --once, --help or --version;
// 1 a failure at start (data directory, another writer on it, socket, port
// file, preload); 2 bad
// command line; 3 the port cannot be bound. Every failure names its cause.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/data_dir.h"
#include "confine/confine.h"
#include "interface/ip_interface.h"
#include "platform/klog/klog.h"
#include "platform/program.h"
#include "tools/keyd-sim/answer.h"
#include "tools/keyd-sim/fault.h"
#include "tools/keyd-sim/options.h"
#include "tools/keyd-sim/request.h"
#include "tools/keyd-sim/sender.h"
#include "tools/keyd-sim/stop.h"
#include "tools/keyd-sim/transfer.h"
#include "transaction/record_file.h"
#include "transaction/store.h"
#include "transaction/store_lock.h"

namespace {

int failure(const char* what, const char* name, int err) {
    fprintf(stderr, "keyd-sim: %s%s%s: %s\n", what, name ? " " : "", name ? name : "", strerror(err));
    return kExitFailure;
}

// As a record is written: a new file under a random temporary name beside
// it (O_EXCL, O_NOFOLLOW: nothing planted there is followed or written
// through), renamed into place, so that a reader never sees a half-written
// port. false with errno set when it fails.
bool writePortFile(const char* file, uint16_t port) {
    char text[8];
    const int n = snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(port));
    errno = 0;
    if (writeFileDurably(file, reinterpret_cast<const unsigned char*>(text), static_cast<size_t>(n))) return true;
    if (errno == 0) errno = ENAMETOOLONG;  // a path too long for the temporary name sets none
    return false;
}

// 0 when the data directory exists and is set; otherwise the exit status.
// Before anything asks for the data directory, which is fixed from then on.
int useDataDir(const char* dir) {
    struct stat st;
    if (stat(dir, &st) != 0) return failure("data directory", dir, errno);
    if (!S_ISDIR(st.st_mode)) return failure("data directory", dir, ENOTDIR);
    if (!setDataDir(dir)) return failure("data directory", dir, EINVAL);
    return 0;
}

// A commit that a crash cut short is finished; one that cannot be stays
// pending, and the simulator opens no lock until it is.
void finishInterruptedCommit() {
    sweepTemporaryFiles();
    CommitReport report;
    finishCommit(&report);
    noteCommitReport(report);
    switch (report.outcome) {
    case CommitReport::FINISHED:
        fprintf(stderr, "keyd-sim: finished an interrupted commit of %d records in %s\n", report.records, dataDir());
        break;
    case CommitReport::DROPPED:
        fprintf(stderr, "keyd-sim: dropped a damaged intent file in %s: the committed set is as it was\n", dataDir());
        break;
    case CommitReport::PENDING: reportPendingCommit(report, ": locks stay shut"); break;
    default: break;
    }
}

// The server endpoint, or null after a message (status set).
std::unique_ptr<cIPinterface> bindServer(const Options& opt, int& status) {
    errno = 0;
    try {
        return std::unique_ptr<cIPinterface>(new cIPinterface(static_cast<uint16_t>(opt.port), opt.listenAddress));
    } catch (const interface::BindException&) {
        const int err = errno;
        fprintf(stderr, "keyd-sim: cannot bind UDP port %ld: %s\n", opt.port, strerror(err));
        status = kExitBind;
    } catch (const interface::OpenException&) {
        failure("cannot create a UDP socket", nullptr, errno);
        status = kExitFailure;
    }
    return nullptr;
}

bool isLoopback(const sockaddr_in& addr) {
    return addr.sin_family == AF_INET && (ntohl(addr.sin_addr.s_addr) >> 24) == 127;
}

// Answers one request from the server's current peer and logs what was sent.
void handle(cIPinterface& server, const unsigned char* data, int length, const Options& opt) {
    const sockaddr_in from = server.peerAddress();
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    if (!isLoopback(from)) {
        fprintf(stderr, "keyd-sim: ignored a datagram from %s\n", address);
        return;
    }
    const unsigned port = ntohs(from.sin_port);
    const Request request = parseRequest(data, length);
    Sender out(server, opt.fault == Fault::OTHER_PORT);
    if (opt.fault == Fault::DIE) {
        out.send(progressReply(25));
        fprintf(stderr, "keyd-sim: %s from %s:%u: sent one progress reply of 25%%, exiting mid-exchange\n",
                request.name.c_str(), address, port);
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
    Delivery delivery(out, opt);
    const std::string said = delivery.finish(answer(request, server.localPort(), opt, delivery));
    fprintf(stderr, "keyd-sim: %s from %s:%u: %s\n", request.name.c_str(), address, port, said.c_str());
    if (out.failed() > 0) {
        fprintf(stderr, "keyd-sim: %d of %d datagrams could not be sent: %s\n", out.failed(), out.failed() + out.sent(),
                strerror(out.lastError()));
    }
}

void serve(cIPinterface& server, const Options& opt) {
    unsigned char buffer[2048];
    while (!stopRequested()) {
        // Our own socket times out every 3 seconds: just wait again.
        const int n = server.receive(buffer, sizeof buffer, 5000);
        if (n < 0) continue;
        handle(server, buffer, n, opt);
        if (opt.once) break;
    }
}

}  // namespace

const char* programName() { return "keyd-sim"; }

int main(int argc, char** argv) {
    Options opt;
    int status = parseOptions(argc, argv, opt);
    if (status >= 0) return status;
    status = useDataDir(opt.dataDir);
    if (status != 0) return status;
    installStopSignals();
    cKlog::init(cKlog::KLOG_INFO);
    // One writer at a time: held until the simulator ends, before anything
    // is read or written.
    if (!holdWriterLock()) {
        if (errno != EWOULDBLOCK) return failure("cannot lock the data directory", dataDir(), errno);
        fprintf(stderr, "keyd-sim: the data directory %s is in use: another keyd-sim or key daemon writes to it\n",
                dataDir());
        return kExitFailure;
    }
    // Before the port is bound (and the port file written): whoever waits
    // for the simulator then finds the store as the finished commit left it.
    finishInterruptedCommit();

    if (opt.preload) {
        const TransferResult t = transferSamples(opt.records, nullptr);
        if (t.storeFailed()) {
            fprintf(stderr, "keyd-sim: preload failed: %ld of %ld records stored in %s\n", t.stored, t.wanted,
                    dataDir());
            return kExitFailure;
        }
        if (!t.ok()) {
            fprintf(stderr, "keyd-sim: preload failed: %s in %s\n", t.commitProblem.c_str(), dataDir());
            return kExitFailure;
        }
        fprintf(stderr, "keyd-sim: preloaded %d records into %s\n", t.committed, dataDir());
    }

    std::unique_ptr<cIPinterface> server = bindServer(opt, status);
    if (!server) return status;
    const uint16_t port = server->localPort();
    if (opt.portFile && !writePortFile(opt.portFile, port)) {
        return failure("cannot write the port file", opt.portFile, errno);
    }
    fprintf(stderr, "keyd-sim: SIMULATOR listening on UDP port %u, data directory %s\n", static_cast<unsigned>(port),
            dataDir());
    // From here on it writes only the data directory.
    confineSimulator();
    serve(*server, opt);
    return 0;
}
