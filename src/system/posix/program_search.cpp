// The search of PATH for the programs that yqtbc and the dialog start.
#include "system/posix/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace n_system::n_posix {

bool found_on_path(n_character::t_string& found, const char* program) {
  const char* path = std::getenv("PATH");
  for (const char* at = path ? path : ""; *at;) {
    const char* end = at;
    while (*end && *end != ':') ++end;
    if (*at == '/') {
      found.assign(at, static_cast<std::uint32_t>(end - at));
      found.append("/");
      found.append(program);
      struct stat st;
      if (::stat(found.text(), &st) == 0 && S_ISREG(st.st_mode) && ::access(found.text(), X_OK) == 0) return true;
    }
    at = *end ? end + 1 : end;
  }
  return false;
}

}  // namespace n_system::n_posix
