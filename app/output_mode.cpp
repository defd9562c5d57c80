// output_mode.cpp -- the form of standard output, from the environment.
#include "app/output_mode.h"

#include <cstdlib>
#include <cstring>

bool jsonOutputWanted() {
    const char* value = getenv("KEYCMD_OUTPUT");
    return value != nullptr && strcmp(value, "json") == 0;
}
