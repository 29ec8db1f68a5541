// Programs as filters on Windows: this build runs none (the map is DOT text only there).
#include "files/filter.h"

namespace n_files {

t_filter::~t_filter() = default;

void t_filter::end_run() {}

e_filter t_filter::start(const char*, const char* const*, std::uint32_t) {
  m_output.clear().mark_handled();
  return m_over = e_filter::unsupported;
}

e_filter t_filter::feed(const void*, std::uint32_t) { return m_over; }

e_filter t_filter::finish(int& status) {
  status = -1;
  return m_over;
}

e_filter run_filter(const char*, const char* const*, const void*, std::uint32_t, n_frame::t_array<unsigned char>& output,
                    int& status, std::uint32_t) {
  status = -1;
  output.clear().mark_handled();
  return e_filter::unsupported;
}

}  // namespace n_files
