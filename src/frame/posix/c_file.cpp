// The C runtime file open on POSIX.
#include "frame/c_file.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace n_frame {

bool seek_c_file_failed(std::FILE* file, std::uint64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0;
}

bool c_file_stamp_failed(std::FILE* file, t_file_stamp& stamp) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return true;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return false;
}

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
