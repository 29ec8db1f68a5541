// Programs as filters on Windows: this build runs none (the map is DOT text only there).
#include "files/filter.h"

namespace n_files {

e_filter run_filter(const char*, const char* const*, const void*, std::uint32_t, n_frame::t_array<unsigned char>&,
                    int& status) {
  status = -1;
  return e_filter::unsupported;
}

}  // namespace n_files
