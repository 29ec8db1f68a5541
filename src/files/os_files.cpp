// yqtbc's own files outside a compile, whatever the OS: a file replaced whole.
#include <cerrno>
#include <cstdio>

#include "files/os_names.h"

namespace n_files {

bool replace_os_file_failed(const char* name, const void* bytes, std::uint32_t size) {
  n_character::t_string fresh;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".new-%u~", attempt);
    fresh.assign(name);
    fresh.append(suffix);
    switch (write_new_os_file(fresh.text(), bytes, size)) {
      case e_new_file::exists: continue;
      case e_new_file::failed: return true;
      case e_new_file::written: return rename_over_os_file_failed(fresh.text(), name);
    }
  }
  errno = EEXIST;
  return true;
}

}  // namespace n_files
