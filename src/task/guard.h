// The guard page below the shared stack area, one realisation per platform layer.
#pragma once

#include <cstddef>

namespace n_process {

// Makes the size bytes at page inaccessible, so that a thread running past
// the area's bottom faults there; true when that failed (the area still works).
bool protect_guard_failed(void* page, std::size_t size);

}  // namespace n_process
