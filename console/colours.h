// colours.h -- the console's colour sequences, kept in one table so that
// NO_COLOR switches all of them off at once.
#ifndef CONSOLE_COLOURS_H
#define CONSOLE_COLOURS_H

// What the console texts put around their coloured parts. With colours off
// every entry is the empty text and nothing else of a text changes: the
// progress bar's cursor movement (below) is no colour and stays.
struct ConsoleColours {
    const char* cyan;        // the box name
    const char* boldYellow;  // the transaction count
    const char* boldGreen;   // the open and close announcements
    const char* boldBlue;    // the transfer and key-details announcements
    const char* red;         // errors, time-outs and results marked red
    const char* green;       // results marked green
    const char* reset;
};

// Moves the cursor to the start of the line above, where the progress line
// is written again.
constexpr const char* kProgressLineUp = "\033[1F";

// The table in use: the ANSI sequences until initColours finds NO_COLOR.
const ConsoleColours& colours();

// Called once at start: colours are off when the environment variable
// NO_COLOR is set and not empty, and on otherwise.
void initColours();

#endif
