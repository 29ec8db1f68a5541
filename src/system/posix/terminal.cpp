// Standard output and error on POSIX: the terminal check, text and the line clear.
#include "system/terminal.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace n_system {

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void put_text(std::FILE* stream, const char* utf8) {
  if (!reader_gone(stream)) std::fputs(utf8, stream);
}

bool pipe_closed() { return errno == EPIPE; }

bool takes_control_sequences(std::FILE* stream) {
  const char* term = std::getenv("TERM");
  return is_terminal(stream) && term && *term && std::strcmp(term, "dumb") != 0;
}

void clear_line(std::FILE* stream) { std::fputs("\r\x1b[K", stream); }

}  // namespace n_system
