// A sleep on Windows: nothing cuts it short, so a stop is seen at the next look.
#include "system/pause.h"

#include <windows.h>

namespace n_system {

bool pause_cut_short(std::int32_t ms) {
  Sleep(static_cast<DWORD>(ms));
  return false;
}

}  // namespace n_system
