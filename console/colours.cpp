// colours.cpp -- the two colour tables and the choice between them.
#include "console/colours.h"

#include <cstdlib>

namespace {

const ConsoleColours kAnsi = {"\033[36m", "\033[33;1m", "\033[32;1m", "\033[34;1m", "\033[31m", "\033[32m", "\033[0m"};
const ConsoleColours kPlain = {"", "", "", "", "", "", ""};

const ConsoleColours* active = &kAnsi;

}  // namespace

const ConsoleColours& colours() { return *active; }

void initColours() {
    const char* noColor = getenv("NO_COLOR");
    active = noColor != nullptr && noColor[0] != '\0' ? &kPlain : &kAnsi;
}
