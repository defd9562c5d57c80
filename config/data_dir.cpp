// data_dir.cpp -- the data directory, fixed by the program or the
// environment.
#include "config/data_dir.h"

#include <cstdlib>
#include <string>

#include "platform/program.h"  // the same dataDir as the logging facility asks for

namespace {

struct Place {
    bool fixed = false;
    std::string dir;
    std::string config;
};

// A function's static: setDataDir may run before main, from another
// file's static initialiser.
Place& place() {
    static Place p;
    return p;
}

void fix(Place& p, const char* dir) {
    p.dir = dir;
    if (p.dir.back() != '/') p.dir += '/';
    p.config = p.dir + "keyd.conf";
    p.fixed = true;
}

const Place& fixedPlace() {
    Place& p = place();
    if (!p.fixed) {
        const char* env = secure_getenv("KEYCMD_DATA_DIR");
        fix(p, env == nullptr || env[0] == '\0' ? "/etc/ram/" : env);
    }
    return p;
}

}  // namespace

const char* dataDir() { return fixedPlace().dir.c_str(); }

const char* configPath() { return fixedPlace().config.c_str(); }

bool setDataDir(const char* dir) {
    Place& p = place();
    if (p.fixed || dir == nullptr || dir[0] == '\0') return false;
    fix(p, dir);
    return true;
}
