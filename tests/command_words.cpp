// command_words.cpp -- keycmd's command table for the shell tests: one line
// a row, "WORD ALIAS ARGUMENT", "-" for a field the row leaves empty.
#include <cstdio>

#include "app/commands.h"

int main() {
    for (const CommandRow& row : kCommands) {
        printf("%s %s %s\n", row.word, row.alias ? row.alias : "-", row.argument ? row.argument : "-");
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
