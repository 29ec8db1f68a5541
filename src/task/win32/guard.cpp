// The guard page below the shared stack area, by VirtualProtect.
#include "task/guard.h"

#include <windows.h>

namespace n_process {

bool protect_guard_failed(void* page, std::size_t size) {
  DWORD before = 0;
  return !VirtualProtect(page, size, PAGE_NOACCESS, &before);
}

}  // namespace n_process
