// main.cpp -- keycmd: the operator's command-line front end to the key daemon.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/exit_status.h"
#include "app/lock_arg.h"
#include "config/config.h"
#include "config/data_dir.h"
#include "confine/confine.h"
#include "console/colours.h"
#include "console/console_text.h"
#include "interface/ip_interface.h"
#include "keyclient/key_client.h"
#include "platform/klog/klog.h"
#include "platform/program.h"
#include "transaction/record_file.h"
#include "transaction/store.h"
#include "transaction/store_view.h"

namespace {

// The daemon runs on this machine. A numeric loopback address needs no
// resolver configuration (a minimal root file system may lack /etc/hosts).
const char* const kDaemonHost = "127.0.0.1";
const LockTag kDefaultLock = {{0x10, 0x2D, 0xF2, 0x2A, 0x22}};

void printUsage() {
    printf("Please give at least one argument\n");
    printf(" - open  Opens the lock\n");
    printf(" - close Close the lock\n");
    printf(" - tx    Transfer events\n");
    printf(" - s     List transactions\n");
    printf(" - q     Show Key details\n");
}

// The endpoint towards the daemon, or null after printing why it failed.
// status receives the exit status for the failure.
interface::duplexInterface* openEndpoint(uint16_t port, int& status) {
    try {
        return new cIPinterface(kDaemonHost, port);
    } catch (const interface::OpenException&) {
        printf("ERROR opening socket\n");
        status = -1;
    } catch (const interface::HostLookupException&) {
        printf("%sERROR resolving the daemon's host\n%s", colours().red, colours().reset);
        status = -2;
    } catch (const interface::ConnectException&) {
        printf("%sERROR connecting to the daemon\n%s", colours().red, colours().reset);
        status = -3;
    }
    return nullptr;
}

// Runs one network command; false when the word is none of them.
bool runRequest(cKeyClient& client, const char* word, const char* arg) {
    LockTag lockTag = kDefaultLock;
    if (strcmp(word, "open") == 0 || strcmp(word, "o") == 0) {
        if (arg) lockTag = lockTagFromArg(arg);
        printf("%sOpening...\n%s", colours().boldGreen, colours().reset);
        client.openLock(lockTag);
    } else if (strcmp(word, "close") == 0 || strcmp(word, "c") == 0) {
        if (arg) lockTag = lockTagFromArg(arg);
        printf("%sClosing...\n%s", colours().boldGreen, colours().reset);
        client.closeLock(lockTag);
    } else if (strcmp(word, "tx") == 0) {
        printf("%sTransfering...\n%s", colours().boldBlue, colours().reset);
        client.transferEvents();
    } else if (strcmp(word, "q") == 0) {
        printf("%sRequesting Info...\n%s", colours().boldBlue, colours().reset);
        client.requestInfo();
    } else {
        return false;
    }
    return true;
}

// Exit status when standard output could not be written, or a closed
// standard descriptor could not be opened on /dev/null.
constexpr int kExitOutputError = 2;
// Exit status when the data directory cannot hold record names.
constexpr int kExitSetupError = 2;

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that the socket never becomes one of them: console text would then go to
// the daemon, and descriptor 0 would count as a failed socket. open gives
// the lowest free descriptor, which is the closed one.
bool openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            const int err = errno;
            if (opened >= 0) close(opened);
            dprintf(STDERR_FILENO, "keycmd: cannot open /dev/null: %s\n", strerror(opened < 0 ? err : EBADF));
            return false;
        }
    }
    return true;
}

// The status of the run, unless standard output could not be written: then
// one line on standard error names the error, and the status is
// kExitOutputError. A closed pipe ends the run by SIGPIPE before this.
int finishOutput(int status) {
    errno = 0;
    const bool flushed = fflush(stdout) == 0;
    int err = errno;
    if (flushed && !ferror(stdout)) return status;
    // An error flagged by an earlier write whose errno is gone.
    if (flushed || err == 0) err = EIO;
    fprintf(stderr, "keycmd: cannot write standard output: %s\n", strerror(err));
    return kExitOutputError;
}

// keycmd only reads the store: finishing a commit is the daemon's. It warns
// only when an intent file is there, and names a record that keeps the
// daemon from finishing. An intent file that cannot be read was logged by
// the count already.
void warnOfPendingCommit() {
    std::string missing;
    const IntentState state = viewPendingSet([](const char*, const unsigned char*, int) {}, &missing);
    if (state != IntentState::VALID && state != IntentState::DAMAGED) return;
    if (missing.empty()) {
        cKlog::getLog("cTransaction")
            .warn("A commit of the records in %s did not finish: the key daemon finishes it", dataDir());
    } else {
        // The name comes from a file in the data directory: data, never controls.
        makeShowable(&missing[0]);
        cKlog::getLog("cTransaction")
            .warn(
                "A commit of the records in %s did not finish: %s is missing or differs, so the key daemon cannot "
                "finish it",
                dataDir(), missing.c_str());
    }
}

int run(int argc, char** argv) {
    initColours();
    // Lives for the whole run.
    static cConfig config;
    config.load(configPath());
    cKlog::init(cKlog::KLOG_INFO);
    confineCommand();
    const int port = config.getInt("server.port", 5555);
    // The box name is data from a file: shown without terminal controls.
    std::string box = config.getString("vornkey.box", "COMMS");
    makeShowable(&box[0]);
    const ConsoleColours& c = colours();
    printf("VORN Key Command Line - %s%s\n %s", c.cyan, box.c_str(), c.reset);
    printf("Key has %s%d transactions\n%s", c.boldYellow, countTransactions(), c.reset);
    warnOfPendingCommit();

    if (argc < 2) {
        printUsage();
        printf("DONE\n");
        return 0;
    }
    const char* word = argv[1];
    if (strcmp(word, "s") == 0) {
        listTransactions();
        return 0;
    }

    // The endpoint exists before the word is compared: any other word also
    // opens a socket, and a socket failure is reported first.
    int status = 0;
    interface::duplexInterface* endpoint = openEndpoint(static_cast<uint16_t>(port), status);
    if (endpoint == nullptr) return status;
    {
        cKeyClient client(endpoint);
        if (runRequest(client, word, argc > 2 ? argv[2] : nullptr)) {
            // A completed request is status 0 unless the caller asked for
            // its outcome.
            if (resultStatusWanted()) status = requestStatus(client.outcome());
        } else {
            printf("%sInvalid argument...\n %s", c.red, c.reset);
            printUsage();
            status = 1;
        }
        delete endpoint;
    }
    printf("DONE\n");
    return status;
}

// false, after one line on standard error, when the data directory's path
// leaves no room for a record's name: every record would be skipped, and the
// banner would show 0 transactions as if there were none.
bool dataDirFits() {
    const size_t length = strlen(dataDir());
    if (length <= DATA_DIR_MAX_LENGTH) return true;
    fprintf(stderr, "keycmd: the data directory's path is too long: %zu characters, at most %zu\n", length,
            DATA_DIR_MAX_LENGTH);
    return false;
}

}  // namespace

const char* programName() { return "keycmd"; }

int main(int argc, char** argv) {
    if (!openClosedStandardDescriptors()) return kExitOutputError;
    if (!dataDirFits()) return kExitSetupError;
    return finishOutput(run(argc, argv));
}
