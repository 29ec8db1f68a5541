// The C runtime file open on POSIX.
#include "frame/c_file.h"

namespace n_frame {

std::FILE* open_c_file(const char* path, const char* mode) {
  // ISO C defines no "t" and POSIX runtimes translate no newlines: drop it.
  char plain[8];
  std::size_t n = 0;
  for (; *mode && n + 1 < sizeof plain; ++mode) {
    if (*mode != 't') plain[n++] = *mode;
  }
  plain[n] = 0;
  return std::fopen(path, plain);
}

}  // namespace n_frame
