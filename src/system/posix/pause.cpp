// A sleep on Linux: a signal (Ctrl-C in --watch) cuts it short.
#include "system/pause.h"

#include <time.h>

namespace n_system {

bool pause_cut_short(std::int32_t ms) {
  struct timespec span = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  return ::nanosleep(&span, nullptr) != 0;
}

}  // namespace n_system
