// The processors of the process on Windows: its affinity mask.
#include "system/processors.h"

#include <windows.h>

namespace n_system {

std::uint32_t usable_processors() {
  DWORD_PTR process = 0, system = 0;
  std::uint32_t count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process; process &= process - 1) ++count;
  }
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
  }
  return count;
}

}  // namespace n_system
