// klog_escape.h -- log lines that carry no raw control.
//
// A message may hold a name from the data directory or a text from another
// program, and its escape sequences would reach whatever terminal shows the
// log. Each appender is handed the message with every control written out
// as "\x1B", as journald and rsyslog write them.
#ifndef KLOG_KLOG_ESCAPE_H
#define KLOG_KLOG_ESCAPE_H

#include <string>

// Whether escapeControls would change the message.
bool hasControls(const std::string& message);

// The message with every C0 control, DEL, C1 control (in UTF-8, U+0080 to
// U+009F), character that shows nothing and changes how the text around it
// reads (Unicode's format characters, the line and paragraph separators and
// the default-ignorable code points, U+202E among them) and byte that is no
// part of a valid UTF-8 sequence written as "\xHH", one for each byte. The line feeds that end the message stay: the
// system's own formats end in one, which the layouts drop or keep as they
// always did. Printable UTF-8 stays byte for byte.
std::string escapeControls(const std::string& message);

#endif
