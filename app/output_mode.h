// output_mode.h -- what form keycmd's standard output takes.
#ifndef APP_OUTPUT_MODE_H
#define APP_OUTPUT_MODE_H

// True when KEYCMD_OUTPUT is "json": each run then writes one JSON document
// on standard output in place of its console text (json_document.h).
// Unset, empty, or any other value keeps the console text, byte for byte.
bool jsonOutputWanted();

#endif
