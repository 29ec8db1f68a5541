// The guard page below the shared stack area, by mprotect.
#include "task/guard.h"

#include <sys/mman.h>

namespace n_process {

bool protect_guard_failed(void* page, std::size_t size) { return mprotect(page, size, PROT_NONE) != 0; }

}  // namespace n_process
