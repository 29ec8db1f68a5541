// Formatted UTF-8 text on the programs' standard streams, shared by both systems.
#include "system/terminal.h"

#include <cerrno>
#include <cstdarg>

#include "frame/tstring.h"

namespace n_system {

namespace {
// The streams whose reader has gone: standard output and error at most.
std::FILE* g_gone[2];
}  // namespace

bool reader_gone(std::FILE* stream) { return stream && (g_gone[0] == stream || g_gone[1] == stream); }

e_flushed flush_text(std::FILE* stream) {
  if (reader_gone(stream)) return e_flushed::reader_gone;
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return e_flushed::written;
  if (!pipe_closed()) return e_flushed::failed;
  (g_gone[0] ? g_gone[1] : g_gone[0]) = stream;
  return e_flushed::reader_gone;
}

void print_text(std::FILE* stream, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  n_character::t_string text;
  char* buffer = length >= 0 ? text.reserve(static_cast<std::uint32_t>(length) + 1, false) : nullptr;
  if (buffer) {
    std::vsnprintf(buffer, static_cast<std::size_t>(length) + 1, format, again);
    put_text(stream, buffer);
  }
  va_end(again);
}

}  // namespace n_system
