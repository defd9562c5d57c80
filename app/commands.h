// commands.h -- keycmd's command words, in one table.
//
// The dispatch, the usage text, the announcements, the audit line and the
// JSON documents read this table; the benchmarks' baseline prints its usage
// text from it. Tests hold the lists written elsewhere to it: the bash
// completion (tests/completion_test.sh, which takes its words from
// tests/command_words.cpp), the man pages and keyd-sim's help
// (tests/command_table_test.cpp). A new command is a row here, its request
// in main.cpp's sendRequest, and whatever those tests then name.
#ifndef APP_COMMANDS_H
#define APP_COMMANDS_H

#include <cstddef>
#include <cstdio>

#include "console/colours.h"

// NONE: no command word was given; OTHER: a word that no row names.
enum class Command { NONE, LIST, OPEN, CLOSE, TX, QUERY, OTHER };

struct CommandRow {
    Command command;
    const char* word;      // compared exactly, letter case included
    const char* alias;     // its one-letter form, or null; the usage text leaves it out
    const char* argument;  // the optional argument's name in the man page, or null
    const char* usage;     // what it does, as the usage text says it
    // Said in the announcement's colour before the request goes to the
    // daemon; null for a command that sends none.
    const char* announce;
    const char* ConsoleColours::*announceColour;
    bool audited;  // the system log records each request (it may change a lock or the store)
};

// In the order of the usage text.
inline constexpr CommandRow kCommands[] = {
    {Command::OPEN, "open", "o", "LOCKTAG", "Opens the lock", "Opening...", &ConsoleColours::boldGreen, true},
    {Command::CLOSE, "close", "c", "LOCKTAG", "Close the lock", "Closing...", &ConsoleColours::boldGreen, true},
    {Command::TX, "tx", nullptr, nullptr, "Transfer events", "Transfering...", &ConsoleColours::boldBlue, true},
    {Command::LIST, "s", nullptr, nullptr, "List transactions", nullptr, nullptr, false},
    {Command::QUERY, "q", nullptr, nullptr, "Show Key details", "Requesting Info...", &ConsoleColours::boldBlue, false},
};

// The usage text: this line, then one line for each row.
inline constexpr char kUsageHead[] = "Please give at least one argument";
// A row's line of the usage text: " - ", the word left-aligned in this
// many columns, what the command does.
constexpr size_t kUsageWordColumns = 6;

// The row of the word (a command word or its one-letter form), or null.
const CommandRow* commandRow(const char* word);

// Writes the row's line of the usage text, without a line feed, into out
// (of size bytes); returns its length as snprintf does.
inline int usageLine(const CommandRow& row, char* out, size_t size) {
    return snprintf(out, size, " - %-*s%s", static_cast<int>(kUsageWordColumns), row.word, row.usage);
}

namespace command_table {

constexpr size_t length(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

constexpr bool same(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    size_t i = 0;
    while (a[i] != '\0' && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

// Every word leaves a blank before its text in the usage line, and no word
// or alias is another row's.
constexpr bool wellFormed() {
    for (const CommandRow& row : kCommands) {
        if (length(row.word) >= kUsageWordColumns) return false;
        if (row.alias != nullptr && length(row.alias) != 1) return false;
        for (const CommandRow& other : kCommands) {
            if (&row == &other) continue;
            if (same(row.word, other.word) || same(row.word, other.alias) || same(row.alias, other.alias)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(wellFormed(), "a command word too long for the usage text, or named twice");

}  // namespace command_table

#endif
