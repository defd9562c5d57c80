// main.cpp -- keycmd: the operator's command-line front end to the key daemon.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/audit.h"
#include "app/commands.h"
#include "app/exit_status.h"
#include "app/json_document.h"
#include "app/lock_arg.h"
#include "app/output_mode.h"
#include "config/config.h"
#include "config/data_dir.h"
#include "confine/confine.h"
#include "console/colours.h"
#include "console/console_text.h"
#include "console/json_writer.h"
#include "interface/ip_interface.h"
#include "keyclient/key_client.h"
#include "platform/klog/klog.h"
#include "platform/program.h"
#include "transaction/record_file.h"
#include "transaction/store.h"
#include "transaction/store_lock.h"
#include "transaction/store_view.h"
#include "transaction/transaction.h"
#include "vocabulary/lock_tag.h"

namespace {

// The daemon runs on this machine. A numeric loopback address needs no
// resolver configuration (a minimal root file system may lack /etc/hosts).
const char* const kDaemonHost = "127.0.0.1";
const LockTag kDefaultLock = {{0x10, 0x2D, 0xF2, 0x2A, 0x22}};

void printUsage() {
    printf("%s\n", kUsageHead);
    char line[64];
    for (const CommandRow& row : kCommands) {
        usageLine(row, line, sizeof line);
        printf("%s\n", line);
    }
}

// The endpoint towards the daemon, or null: status then receives the exit
// status for the failure, and failure its text.
interface::duplexInterface* openEndpoint(uint16_t port, int& status, const char*& failure) {
    try {
        return new cIPinterface(kDaemonHost, port);
    } catch (const interface::OpenException&) {
        failure = "ERROR opening socket";
        status = -1;
    } catch (const interface::HostLookupException&) {
        failure = "ERROR resolving the daemon's host";
        status = -2;
    } catch (const interface::ConnectException&) {
        failure = "ERROR connecting to the daemon";
        status = -3;
    }
    return nullptr;
}

// The socket's own failure is a plain line; the others are red.
void printEndpointFailure(int status, const char* failure) {
    if (status == -1) {
        printf("%s\n", failure);
    } else {
        printf("%s%s\n%s", colours().red, failure, colours().reset);
    }
}

// The word's command. The endpoint exists before the word is compared, so
// OTHER (any other word) opens a socket too on the console.
Command commandOf(const char* word, const CommandRow*& row) {
    row = word == nullptr ? nullptr : commandRow(word);
    if (row != nullptr) return row->command;
    return word == nullptr ? Command::NONE : Command::OTHER;
}

// What a run works with, read at its start.
struct RunSettings {
    Command command;
    const CommandRow* row;  // the command's row; null for NONE and OTHER
    const char* word;       // as given; null when there is none
    const char* arg;        // the second argument; null when there is none
    uint16_t port;
    std::string box;  // the box name's bytes, as keyd.conf gives them
    bool configLoaded;
    std::string configProblem;  // a failed read of keyd.conf, "" when none
    AuditIdentity who;
};

// Sends one request (command OPEN to QUERY) and renders or sums up its
// replies.
void sendRequest(cKeyClient& client, Command command, const LockTag& lockTag) {
    switch (command) {
    case Command::OPEN: client.openLock(lockTag); break;
    case Command::CLOSE: client.closeLock(lockTag); break;
    case Command::TX: client.transferEvents(); break;
    case Command::QUERY: client.requestInfo(); break;
    default: break;
    }
}

void announce(const CommandRow& row) {
    if (row.announce != nullptr) printf("%s%s\n%s", colours().*row.announceColour, row.announce, colours().reset);
}

bool takesLock(const RunSettings& run) { return run.row != nullptr && run.row->argument != nullptr; }

LockTag requestLock(const RunSettings& run) {
    return takesLock(run) && run.arg ? lockTagFromArg(run.arg) : kDefaultLock;
}

// The audit line of a request that may change a lock or the store.
void audit(const RunSettings& run, const LockTag& lockTag, RequestOutcome outcome, bool sent,
           const ExchangeSummary* summary) {
    if (!run.row->audited) return;
    auditRequest(run.who, run.row->word, takesLock(run) ? &lockTag : nullptr, outcome, sent, summary);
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
// only when the look met an intent file, and names a record that keeps the
// daemon from finishing. An intent file that cannot be read was logged by
// the look already. Returns the warning, "" when there is none.
std::string warnOfPendingCommit(const cStoreLook& look) {
    if (look.intent != IntentState::VALID && look.intent != IntentState::DAMAGED) return "";
    // A writer that holds the store is committing, or knows of the commit
    // and reports it itself: nothing is cut short.
    if (writerActive()) return "";
    char text[1024];
    if (look.missing.empty()) {
        snprintf(text, sizeof text, "A commit of the records in %s did not finish: the key daemon finishes it",
                 dataDir());
    } else {
        snprintf(text, sizeof text,
                 "A commit of the records in %s did not finish: %s is missing or differs, so the key daemon cannot "
                 "finish it",
                 dataDir(), look.missing.c_str());
    }
    // The names come from the data directory: the log escapes them.
    cKlog::getLog("cTransaction").warn("%s", text);
    return text;
}

// One look at the store serves the banner's count, the warning and the
// listing: they always show the same set.
void lookAt(cStoreLook& look, bool withRecords) {
    if (!lookAtStore(look, withRecords)) look.count = -1;
}

std::string storeFailure(int err) {
    return std::string("Cannot read the store in ") + dataDir() + ": " + strerror(err);
}

// --- the console --------------------------------------------------------

// The request of a network command on the console, after the banner.
int requestOnConsole(const RunSettings& run, bool storeReadable) {
    const bool statuses = resultStatusWanted();
    const LockTag lockTag = requestLock(run);
    int status = 0;
    const char* failure = "";
    interface::duplexInterface* endpoint = openEndpoint(run.port, status, failure);
    if (endpoint == nullptr) {
        printEndpointFailure(status, failure);
        if (run.command != Command::OTHER) audit(run, lockTag, OUTCOME_NO_REPLY, false, nullptr);
        return status;
    }
    {
        cKeyClient client(endpoint);
        client.setStopWhenRefused(statuses);
        if (run.command == Command::OTHER) {
            printf("%sInvalid argument...\n %s", colours().red, colours().reset);
            printUsage();
            status = 1;
        } else {
            announce(*run.row);
            sendRequest(client, run.command, lockTag);
            audit(run, lockTag, client.outcome(), true, &client.summary());
            if (client.outcome() == OUTCOME_NO_DAEMON) {
                fflush(stdout);
                fprintf(stderr, "keycmd: no daemon listens on port %u\n", static_cast<unsigned>(run.port));
            }
            // A completed request is status 0 unless the caller asked for
            // its outcome.
            if (statuses) status = withStoreStatus(requestStatus(client.outcome()), storeReadable, false);
        }
        delete endpoint;
    }
    printf("DONE\n");
    return status;
}

int runOnConsole(const RunSettings& run) {
    const bool statuses = resultStatusWanted();
    const ConsoleColours& c = colours();
    // The box name is data from a file: shown without terminal controls.
    std::string box = run.box;
    makeShowable(&box[0]);
    printf("VORN Key Command Line - %s%s\n %s", c.cyan, box.c_str(), c.reset);
    cStoreLook look;
    lookAt(look, run.command == Command::LIST);
    const int count = look.count;
    printf("Key has %s%d transactions\n%s", c.boldYellow, count < 0 ? 0 : count, c.reset);
    warnOfPendingCommit(look);

    if (run.command == Command::NONE) {
        printUsage();
        printf("DONE\n");
        return statuses ? withStoreStatus(0, count >= 0, false) : 0;
    }
    if (run.command == Command::LIST) {
        const ListingSummary listing = listLook(look);
        return statuses ? withStoreStatus(0, listing.readable, !listing.skipped.empty()) : 0;
    }
    return requestOnConsole(run, count >= 0);
}

// --- JSON -----------------------------------------------------------------

void jsonCount(cJsonDocument& doc, int count, int err) {
    cJsonWriter& json = doc.writer();
    json.key("transactions");
    if (count < 0) {
        json.null();
        doc.message("error", storeFailure(err));
    } else {
        json.integer(count);
    }
}

// The box name, and the settings file's message.
void jsonSettings(cJsonDocument& doc, const RunSettings& run) {
    doc.writer().textMember("box", run.box.c_str());
    if (!run.configLoaded) doc.message("warning", std::string("Failed to load input file ") + configPath());
    if (!run.configProblem.empty()) doc.message("error", run.configProblem);
}

// The count of a look, and its warning of a pending commit.
void jsonLook(cJsonDocument& doc, const cStoreLook& look) {
    jsonCount(doc, look.count, look.error);
    const std::string pending = warnOfPendingCommit(look);
    if (!pending.empty()) doc.message("warning", pending);
}

int listingAsJson(const RunSettings& run) {
    cJsonDocument doc(stdout, "listing", "s");
    cJsonWriter& json = doc.writer();
    jsonSettings(doc, run);
    cStoreLook look;
    lookAt(look, true);
    jsonLook(doc, look);
    json.key("records");
    json.beginArray();
    const ListingSummary listing =
        visitLook(look, [&](int n, const cTransaction& record) { writeRecord(json, n, record); });
    json.endArray();
    json.key("skipped");
    json.beginArray();
    for (const SkippedRecord& r : listing.skipped) {
        json.beginObject();
        json.textMember("path", r.path.c_str());
        json.textMember("reason", r.reason.c_str());
        json.endObject();
        doc.message("warning", "Skipped " + r.path + ": " + r.reason);
    }
    json.endArray();
    doc.finish(withStoreStatus(0, listing.readable, !listing.skipped.empty()));
    return withStoreStatus(0, listing.readable, !listing.skipped.empty());
}

int usageAsJson(const RunSettings& run) {
    cJsonDocument doc(stdout, "usage", run.word);
    cJsonWriter& json = doc.writer();
    jsonSettings(doc, run);
    cStoreLook look;
    lookAt(look, false);
    jsonLook(doc, look);
    json.key("usage");
    json.beginArray();
    json.string(kUsageHead);
    char line[64];
    for (const CommandRow& row : kCommands) {
        usageLine(row, line, sizeof line);
        json.string(line);
    }
    json.endArray();
    int status = withStoreStatus(0, look.count >= 0, false);
    if (run.command == Command::OTHER) {
        doc.message("error", "Invalid argument: no command is named so");
        status = 1;
    }
    doc.finish(status);
    return status;
}

void jsonKeyDetails(cJsonWriter& json, const KeyDetails& key) {
    json.beginObject();
    json.textMember("name", key.keyName);
    json.key("serial");
    json.unsignedInteger(key.serial);
    json.textMember("server", key.server);
    json.key("port");
    json.integer(key.port);
    json.key("transactions");
    json.unsignedInteger(key.txCount);
    json.key("locks");
    json.beginArray();
    for (int i = 0; i < key.lockCount; ++i) {
        char text[LOCKTAG_TEXT_SIZE];
        lockTagText(key.locks[i], text);
        json.string(text);
    }
    json.endArray();
    json.endObject();
}

int requestAsJson(const RunSettings& run) {
    cJsonDocument doc(stdout, "request", run.row->word);
    cJsonWriter& json = doc.writer();
    const LockTag lockTag = requestLock(run);
    if (takesLock(run)) {
        char text[LOCKTAG_TEXT_SIZE];
        lockTagText(lockTag, text);
        json.key("lock_tag");
        json.string(text);
    }
    jsonSettings(doc, run);
    cStoreLook look;
    lookAt(look, false);
    jsonLook(doc, look);
    const int count = look.count;

    int status = 0;
    const char* failure = "";
    interface::duplexInterface* endpoint = openEndpoint(run.port, status, failure);
    ExchangeSummary summary;
    RequestOutcome outcome = OUTCOME_NO_REPLY;
    if (endpoint == nullptr) {
        doc.message("error", failure);
        audit(run, lockTag, outcome, false, nullptr);
    } else {
        cKeyClient client(endpoint);
        client.setConsole(false);
        client.setStopWhenRefused(true);
        sendRequest(client, run.command, lockTag);
        outcome = client.outcome();
        summary = client.summary();
        audit(run, lockTag, outcome, true, &summary);
        delete endpoint;
        status = withStoreStatus(requestStatus(outcome), count >= 0, false);
        char text[128];
        switch (outcome) {
        case OUTCOME_NO_DAEMON:
            snprintf(text, sizeof text, "no daemon listens on port %u", static_cast<unsigned>(run.port));
            doc.message("error", text);
            break;
        case OUTCOME_NO_REPLY:
            snprintf(text, sizeof text, "no reply from the daemon on port %u: UDP timed out",
                     static_cast<unsigned>(run.port));
            doc.message("error", text);
            break;
        case OUTCOME_UNREADABLE: doc.message("error", "a reply that could not be read ended the request"); break;
        default: break;
        }
    }
    json.key("outcome");
    json.string(outcomeName(outcome, endpoint != nullptr));
    if (summary.haveResult) {
        json.textMember("result", summary.result);
        json.textMember("result_colour", summary.colour);
    } else {
        json.key("result");
        json.null();
        json.key("result_colour");
        json.null();
    }
    json.key("progress");
    if (summary.progress >= 0) {
        json.integer(summary.progress);
    } else {
        json.null();
    }
    json.key("key");
    if (summary.haveDetails) {
        jsonKeyDetails(json, summary.details);
    } else {
        json.null();
    }
    doc.finish(status);
    return status;
}

int runAsJson(const RunSettings& run) {
    switch (run.command) {
    case Command::LIST: return listingAsJson(run);
    case Command::NONE:
    case Command::OTHER: return usageAsJson(run);
    default: return requestAsJson(run);
    }
}

int run(int argc, char** argv) {
    initColours();
    RunSettings settings;
    // Who asks, before anything of the run is read.
    settings.who = auditIdentity();
    // Lives for the whole run.
    static cConfig config;
    const bool json = jsonOutputWanted();
    settings.configLoaded = config.load(configPath(), !json);
    cKlog::init(cKlog::KLOG_INFO);
    settings.configProblem = config.loadProblem();
    if (!settings.configProblem.empty()) cKlog::getLog("keycmd").error("%s", settings.configProblem.c_str());
    confineCommand();
    settings.port = static_cast<uint16_t>(config.getInt("server.port", 5555));
    settings.box = config.getString("vornkey.box", "COMMS");
    settings.word = argc >= 2 ? argv[1] : nullptr;
    settings.arg = argc > 2 ? argv[2] : nullptr;
    settings.command = commandOf(settings.word, settings.row);
    return json ? runAsJson(settings) : runOnConsole(settings);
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
