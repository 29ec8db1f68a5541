// The programs' standard output and error: UTF-8 text with LF line ends,
// whatever the system, and the one place that knows how a terminal shows it.
#pragma once

#include <cstdio>

namespace n_files {

// Whether stream shows its text to a person as it comes (a terminal on
// POSIX, a console on Windows): status lines are shown in place there.
bool is_terminal(std::FILE* stream);

// Writes the UTF-8 text to stream: on a Windows console as UTF-16 through the
// console's own call (its code page is left alone), elsewhere byte for byte.
void put_text(std::FILE* stream, const char* utf8);
// put_text of the printf-formatted text.
void print_text(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// On a terminal: the line the cursor is on becomes empty, the cursor at its
// start, so that the next text takes its place.
void clear_line(std::FILE* stream);

}  // namespace n_files
