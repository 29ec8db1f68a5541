// Standard output and error on POSIX: the terminal check, text and the line clear.
#include "files/terminal.h"

#include <errno.h>
#include <unistd.h>

namespace n_files {

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void put_text(std::FILE* stream, const char* utf8) {
  if (!reader_gone(stream)) std::fputs(utf8, stream);
}

bool pipe_closed() { return errno == EPIPE; }

void clear_line(std::FILE* stream) { std::fputs("\r\x1b[K", stream); }

}  // namespace n_files
