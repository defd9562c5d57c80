// confine.cpp -- the three layers in their order, and what keycmd and
// keyd-sim may still do under them.
#include "confine/confine.h"

#include <link.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/data_dir.h"
#include "confine/landlock.h"
#include "confine/syscall_filter.h"
#include "platform/klog/klog.h"

namespace {

// The directories of every object the loader has mapped (the libraries,
// wherever it found them: the platform's in /usr/local/lib, the build
// tree's; the loader itself), then the usual library directories, for a
// library loaded later (libgcc_s when an exception first unwinds). The
// loader's own list names them without a read of /proc/self/maps, under
// the names it opened them by, which resolve to the same directories.
int addObjectDirectory(dl_phdr_info* info, size_t, void* data) {
    auto& dirs = *static_cast<std::vector<std::string>*>(data);
    const char* path = info->dlpi_name;
    // The program itself is named "", the vDSO by a name without '/'.
    const char* slash = path != nullptr ? strrchr(path, '/') : nullptr;
    if (slash == nullptr) return 0;
    // The directory with its final '/'.
    const size_t length = static_cast<size_t>(slash - path) + 1;
    const auto same = [&](const std::string& d) {
        return d.size() == length && d.compare(0, length, path, length) == 0;
    };
    if (std::find_if(dirs.begin(), dirs.end(), same) == dirs.end()) dirs.emplace_back(path, length);
    return 0;
}

void addLibraryDirectories(std::vector<std::string>& read) {
    std::vector<std::string> dirs;
    dl_iterate_phdr(addObjectDirectory, &dirs);
    for (const char* usual : {"/lib/", "/usr/lib/", "/usr/local/lib/"}) {
        if (std::find(dirs.begin(), dirs.end(), usual) == dirs.end()) dirs.emplace_back(usual);
    }
    read.insert(read.end(), dirs.begin(), dirs.end());
}

// What keycmd reads once it is confined: the data directory first, the
// libraries, the time zone that a log line's date uses and the resolver's
// settings.
ConfineRules commonRules() {
    ConfineRules rules;
    rules.read.emplace_back(dataDir());
    addLibraryDirectories(rules.read);
    // The time zone, then the resolver's settings, which getaddrinfo reads
    // even for the daemon's numeric address.
    for (const char* file : {"/etc/localtime", "/usr/share/zoneinfo/", "/etc/host.conf", "/etc/resolv.conf",
                             "/etc/hosts", "/etc/nsswitch.conf", "/etc/gai.conf"}) {
        rules.read.emplace_back(file);
    }
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer reads the process's maps and threads at its exit.
    rules.read.emplace_back("/proc/self/");
#endif
    return rules;
}

}  // namespace

std::string confine(const ConfineRules& rules) {
    std::string line = "Confinement: no new privileges: ";
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
        line += "on";
    } else {
        line += "off (";
        line += strerror(errno);
        line += ')';
    }
    std::string summary;
    line += "; Landlock: ";
    line += applyLandlock(rules, summary) ? summary : "off (" + summary + ")";
    line += "; system-call filter: ";
    line += applySyscallFilter(summary) ? summary : "off (" + summary + ")";
    return line;
}

void confineCommand() { cKlog::getLog("cConfine").debug("%s", confine(commonRules()).c_str()); }

void confineSimulator() {
    ConfineRules rules;
    rules.write.emplace_back(dataDir());
    // It reads a client's queue from /proc/net/udp (tools/keyd-sim/peer_queue.cpp).
    rules.readAnywhere = true;
    cKlog::getLog("cConfine").debug("%s", confine(rules).c_str());
}
