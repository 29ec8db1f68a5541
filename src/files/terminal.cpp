// Formatted UTF-8 text on the programs' standard streams, shared by both systems.
#include "files/terminal.h"

#include <cstdarg>

#include "frame/tstring.h"

namespace n_files {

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

}  // namespace n_files
