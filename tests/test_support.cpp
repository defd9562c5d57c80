// test_support.cpp -- helpers shared by the unit tests.
#include "tests/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "config/data_dir.h"
#include "platform/kmsg/kmsg.h"
#include "vocabulary/lock_tag.h"

namespace {

// Removes a file or a whole directory tree, children first because rmdir only takes an empty
// directory. lstat keeps a symbolic link from being followed: the link itself is unlinked and its
// target stays. A path that does not exist is ignored.
void removeTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);  // a test may have taken the rights away
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                // Recursing into "." would never get to the end, and ".." would climb out of the
                // tree being removed.
                if (name == "." || name == "..") continue;
                std::string child = path;
                child += '/';
                child += name;
                removeTree(child);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Created before main, so that the data directory is fixed before any code
// under test asks for it; removed at exit. Each test process has its own
// scratch directory under TMPDIR: the data directory and the working
// directory are in it, so that nothing a test makes, even by a relative
// name, lands in the build tree or outlives the run.
struct DataDir {
    std::string scratch, path;
    DataDir() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/keycmd-test-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy
        // of the pattern.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) abort();
        scratch = buf.data();
        // The trailing slash lets callers append a bare file name, as clearDataDir does.
        path = scratch + "/data/";
        const std::string work = scratch + "/work";
        if (mkdir(path.c_str(), 0700) != 0 || mkdir(work.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) abort();
        if (!setDataDir(path.c_str())) abort();
        // No logging configuration of the machine's reaches the tests: this
        // file never exists.
        setenv("KEYCMD_LOG_CONFIG", (scratch + "/no-log-config").c_str(), 1);
    }
    ~DataDir() {
        // Step out of the work directory first, since it lies inside the tree to be removed.
        if (chdir("/") == 0) removeTree(scratch);
    }
};

// The static local is built on the first call, so even an initialiser in another source file that
// runs before kEarly gets a finished directory.
DataDir& dataDirInstance() {
    static DataDir dir;
    return dir;
}

// The comma expression is there for its left side, which forces the directory into being during
// static initialisation.
const bool kEarly = (dataDirInstance(), true);

std::string readAll(FILE* file) {
    std::string out;
    rewind(file);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
    return out;
}

}  // namespace

const std::string& testDataDir() { return dataDirInstance().path; }

const std::string& testScratchDir() { return dataDirInstance().scratch; }

// Empties the data directory but keeps the directory itself, so the path given to setDataDir stays
// valid.
void clearDataDir() {
    const std::string& dir = testDataDir();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") removeTree(dir + name);
        }
        closedir(d);
    }
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A symbolic link counts as existing even if its target does not.
bool fileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Swaps the descriptor rather than the stream, so output written straight to descriptor 1 is
// caught along with printf output.
std::string captureStdout(const std::function<void()>& action) {
    // Text still buffered from before would otherwise be flushed into the sink and show up as the
    // action's output.
    fflush(stdout);
    FILE* sink = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    action();
    // Flush while the descriptor still points at the sink, or the tail of the output would go to
    // the real stdout.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out = readAll(sink);
    fclose(sink);
    return out;
}

std::string captureLog(cKlog::KlogPiority priority, const std::function<void()>& logging) {
    fflush(stderr);
    FILE* sink = tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(sink), STDERR_FILENO);
    // This must follow the redirection, so that the appender takes its copy of the sink and not of
    // the real stderr.
    cKlog::init(priority);
    logging();
    cKlog::init(priority);  // closes the appender's copy
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out = readAll(sink);
    fclose(sink);
    return out;
}

std::string serialise(KMsg& message) {
    unsigned char buf[MSG_BUFFER_SIZE];
    unsigned short n = message.getMsg(buf, sizeof buf);
    // The explicit length keeps zero bytes inside the message.
    return std::string(reinterpret_cast<char*>(buf), n);
}

LockTag lockTag(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned char e) {
    return LockTag{{a, b, c, d, e}};
}

std::string lockTagString(const LockTag& tag) {
    char text[LOCKTAG_TEXT_SIZE];
    lockTagText(tag, text);
    return text;
}

void useUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}

// Counts the open descriptors below 1024, as F_GETFD fails on a closed one. With just 0, 1 and 2
// open the result is 3.
int openDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
}

std::vector<std::string> dataDirNames() {
    std::vector<std::string> out;
    if (DIR* d = opendir(testDataDir().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order, so sorting gives tests a fixed list to compare with.
    std::sort(out.begin(), out.end());
    return out;
}
