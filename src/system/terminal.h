// The programs' standard output and error: UTF-8 text with LF line ends,
// whatever the system, and the one place that knows how a terminal shows it.
#pragma once

#include <cstdio>

namespace n_system {

// Whether stream shows its text to a person as it comes (a terminal on
// POSIX, a console on Windows): status lines are shown in place there.
bool is_terminal(std::FILE* stream);

// Writes the UTF-8 text to stream: on a Windows console as UTF-16 through the
// console's own call (its code page is left alone), elsewhere byte for byte.
// Nothing once the stream's reader has gone (flush_text).
void put_text(std::FILE* stream, const char* utf8);
// put_text of the printf-formatted text.
void print_text(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What flushing a stream found: its text written; its reader gone (a pipe
// closed at the other end: remembered, and every later text for the stream
// is dropped); or another failure (a full disk, an I/O error).
enum class e_flushed { written, reader_gone, failed };
e_flushed flush_text(std::FILE* stream);
// Whether a flush found the stream's reader gone.
bool reader_gone(std::FILE* stream);
// Whether the write that has just failed failed for a pipe closed at its
// reading end (the platform layer).
bool pipe_closed();

// Whether stream is a terminal that takes the ANSI control sequences of
// colours and of clearing the screen: a POSIX terminal whose TERM is set and
// not "dumb"; a Windows console that agrees to take them (asked here).
bool takes_control_sequences(std::FILE* stream);

// On a terminal: the line the cursor is on becomes empty, the cursor at its
// start, so that the next text takes its place.
void clear_line(std::FILE* stream);

}  // namespace n_system
