// landlock.cpp -- the Landlock ruleset: read access beneath the given
// directories, write access where the log is written, nothing else.
//
// The rights are those the kernel's ABI knows, so that an older kernel
// takes the ruleset too: ABI 1 the file rights, 2 REFER (renaming across
// directories), 3 TRUNCATE, 5 IOCTL_DEV; 6 scopes abstract UNIX sockets and
// signals to the process's own domain. Rights of later ABIs are left
// unhandled (allowed). Network rights (ABI 4) are left alone: a logging
// library may send its lines over TCP.
#include "confine/landlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The kernel's interface (linux/landlock.h), spelled out here: the build
// hosts' headers are older than the kernels keycmd runs on. The system-call
// numbers are the same on every architecture.
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kExecute = 1ULL << 0;
constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;
constexpr uint64_t kRemoveFile = 1ULL << 5;
constexpr uint64_t kMakeReg = 1ULL << 8;
constexpr uint64_t kAbi1Rights = (1ULL << 13) - 1;  // EXECUTE to MAKE_SYM
constexpr uint64_t kRefer = 1ULL << 13;
constexpr uint64_t kTruncate = 1ULL << 14;
constexpr uint64_t kIoctlDev = 1ULL << 15;
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr uint64_t kScopeSignal = 1ULL << 1;

// The rights that a rule on a file (not a directory) may carry.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

struct RulesetAttr {
    uint64_t handledFs;
    uint64_t handledNet;
    uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
    uint64_t allowed;
    int32_t parent;
};

uint64_t handledRights(int abi) {
    uint64_t rights = kAbi1Rights;
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
    return rights;
}

constexpr uint64_t kReadRights = kReadFile | kReadDir;
constexpr uint64_t kWriteRights = kReadRights | kWriteFile | kTruncate | kMakeReg | kRemoveFile;

// One rule under construction: what may be done beneath an O_PATH
// descriptor.
struct Grant {
    int fd;
    uint64_t rights;
};

class Ruleset {
public:
    explicit Ruleset(uint64_t handled) : handled_(handled) {}
    ~Ruleset() {
        for (const Grant& g : grants_) close(g.fd);
    }
    Ruleset(const Ruleset&) = delete;
    Ruleset& operator=(const Ruleset&) = delete;

    // Takes fd (O_PATH) over; false when it is -1.
    bool add(int fd, uint64_t rights) {
        if (fd < 0) return false;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            close(fd);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
        rights &= handled_;
        if (rights == 0) {  // the kernel refuses an empty rule
            close(fd);
            return true;
        }
        grants_.push_back({fd, rights});
        return true;
    }
    bool addPath(const char* path, uint64_t rights) { return add(open(path, O_PATH | O_CLOEXEC), rights); }

    // The ruleset, restricting the caller: 0, or the errno of the failure.
    int apply(uint64_t scoped, size_t& count) const {
        RulesetAttr attr = {handled_, 0, scoped};
        const long ruleset = syscall(kCreateRuleset, &attr, sizeof attr, 0);
        if (ruleset < 0) return errno;
        const int fd = static_cast<int>(ruleset);
        int err = 0;
        count = 0;
        for (const Grant& g : grants_) {
            PathBeneathAttr rule = {g.rights, g.fd};
            if (syscall(kAddRule, fd, kRulePathBeneath, &rule, 0) != 0) {
                err = errno;
                break;
            }
            ++count;
        }
        if (err == 0 && syscall(kRestrictSelf, fd, 0) != 0) err = errno;
        close(fd);
        return err;
    }

private:
    uint64_t handled_;
    std::vector<Grant> grants_;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The directory of the file open on fd, by the name the kernel keeps for
// it; empty when it has none (unlinked, or not a path).
std::string directoryOf(int fd) {
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return std::string();
    target[n] = '\0';
    std::string path(target, static_cast<size_t>(n));
    static const char kDeleted[] = " (deleted)";
    if (path[0] != '/' || (path.size() > sizeof kDeleted - 1 &&
                           path.compare(path.size() - (sizeof kDeleted - 1), std::string::npos, kDeleted) == 0)) {
        return std::string();
    }
    path.erase(path.find_last_of('/') + 1);
    return path;
}

// The log's destinations as the descriptors show them: each regular file
// open for writing, each directory held open. A logging library may be
// another one than ours (the platform's), so nothing is asked of it.
void addOpenFiles(Ruleset& ruleset) {
    struct stat standard[3];
    bool isStandard[3];
    for (int fd = 0; fd < 3; ++fd) isStandard[fd] = fstat(fd, &standard[fd]) == 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return;
    const int own = dirfd(dir);
    std::vector<int> fds;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long n = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || n == own) continue;
        fds.push_back(static_cast<int>(n));
    }
    closedir(dir);
    for (const int fd : fds) {
        struct stat st;
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fstat(fd, &st) != 0) continue;
        char self[32];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (S_ISDIR(st.st_mode)) {
            ruleset.addPath(self, kWriteRights);
            continue;
        }
        const int mode = flags & O_ACCMODE;
        if (!S_ISREG(st.st_mode) || (mode != O_WRONLY && mode != O_RDWR)) continue;
        ruleset.addPath(self, kWriteFile | kTruncate);
        bool shared = false;
        for (int s = 0; s < 3; ++s) shared = shared || (isStandard[s] && sameFile(st, standard[s]));
        if (fd < 3 || shared) continue;
        const std::string parent = directoryOf(fd);
        if (!parent.empty()) ruleset.addPath(parent.c_str(), kWriteRights);
    }
}

}  // namespace

bool applyLandlock(const ConfineRules& rules, std::string& summary) {
    const long abi = syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
    if (abi < 1) {
        summary = abi < 0 ? strerror(errno) : "ABI 0";
        return false;
    }
    uint64_t handled = handledRights(static_cast<int>(abi));
    if (rules.readAnywhere) handled &= ~kReadRights;
    Ruleset ruleset(handled);
    // First, while the only descriptors are the program's own: the rules
    // hold theirs.
    addOpenFiles(ruleset);
    for (size_t i = 0; i < rules.read.size() && !rules.readAnywhere; ++i) {
        if (!ruleset.addPath(rules.read[i].c_str(), kReadRights) && i == 0) {
            summary = "cannot open " + rules.read[0] + ": " + strerror(errno);
            return false;
        }
    }
    for (const std::string& path : rules.write) {
        if (!ruleset.addPath(path.c_str(), kWriteRights)) {
            summary = "cannot open " + path + ": " + strerror(errno);
            return false;
        }
    }
    const uint64_t scoped = abi >= 6 ? kScopeAbstractUnixSocket | kScopeSignal : 0;
    size_t count = 0;
    const int err = ruleset.apply(scoped, count);
    if (err != 0) {
        summary = strerror(err);
        return false;
    }
    char text[48];
    snprintf(text, sizeof text, "ABI %ld, %zu rules", abi, count);
    summary = text;
    return true;
}
