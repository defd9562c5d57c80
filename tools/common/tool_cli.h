// tool_cli.h -- what the command lines of keyd-sim and kmsgtool share:
// numbers, hex digits, getopt's messages and the output of --help and
// --version.
#ifndef TOOLS_COMMON_TOOL_CLI_H
#define TOOLS_COMMON_TOOL_CLI_H

#include <cstdint>
#include <string_view>

// Whether a number may also be written in hexadecimal, after "0x" or "0X".
enum class Radix { DECIMAL, DECIMAL_OR_HEX };

// The whole text as a number of at most max: digits only, no sign, no white
// space. false for anything else.
bool parseNumber(std::string_view text, uint32_t max, Radix radix, uint32_t& value);

// The value of a hex digit of either case; -1 for any other character.
int hexDigit(char c);

// Makes getopt_long write its own messages ("unrecognized option", "is
// ambiguous", "doesn't allow an argument", ...) under the tool's name rather
// than the path it was started by.
void useToolName(char** argv, const char* name);

// A bad command line: "NAME: WHAT[: ARG]" unless getopt has said it already
// (what is null), then "Try 'NAME --help'."; returns the usage status 2.
int usageError(const char* name, const char* what, const char* arg);

// 0 when standard output took what --help or --version wrote; else 1 after
// "NAME: cannot write: REASON" on standard error.
int flushedOutput(const char* name);

#endif
