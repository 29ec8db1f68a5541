// The C runtime file open on POSIX.
#include "frame/c_file.h"

namespace n_frame {

std::FILE* open_c_file(const char* path, const char* mode) {
  // ISO C defines no "t" and POSIX runtimes translate no newlines: drop it.
  // "e": close-on-exec, so that no program started (the map's dot) gets it.
  char plain[10];
  std::size_t n = 0;
  for (; *mode && n + 2 < sizeof plain; ++mode) {
    if (*mode != 't' && *mode != 'e') plain[n++] = *mode;
  }
  plain[n++] = 'e';
  plain[n] = 0;
  return std::fopen(path, plain);
}

}  // namespace n_frame
