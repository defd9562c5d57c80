// data_dir.cpp -- the data directory, fixed or chosen by the environment.
#include "platform/program.h"

#include <cstdlib>
#include <string>

const char* dataDir() {
    static const std::string dir = [] {
        const char* env = secure_getenv("KEYCMD_DATA_DIR");
        if (env == nullptr || env[0] == '\0') return std::string("/etc/ram/");
        std::string d(env);
        if (d.back() != '/') d += '/';
        return d;
    }();
    return dir.c_str();
}
