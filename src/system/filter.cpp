// A whole run of a filter, the same on every system.
#include "system/filter.h"

namespace n_system {

e_filter run_filter(const char* program, const char* const* arguments, const void* input, std::uint32_t size,
                    n_frame::t_array<unsigned char>& output, int& status, std::uint32_t deadline_ms) {
  status = -1;
  t_filter run(output);
  e_filter started = run.start(program, arguments, deadline_ms);
  if (started != e_filter::done) return started;
  run.feed(input, size);
  return run.finish(status);
}

}  // namespace n_system
