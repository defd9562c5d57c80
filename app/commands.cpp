// commands.cpp -- a command word's row of the table.
#include "app/commands.h"

#include <cstring>

const CommandRow* commandRow(const char* word) {
    for (const CommandRow& row : kCommands) {
        if (strcmp(word, row.word) == 0 || (row.alias != nullptr && strcmp(word, row.alias) == 0)) return &row;
    }
    return nullptr;
}
