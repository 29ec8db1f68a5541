// The zero-filling allocator with its failure hook, and the byte primitives.
#include "frame/allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace n_memory {

namespace {
#ifdef YQTB_ALLOCATOR_HOOKS
std::atomic<unsigned> g_fail_countdown{0};  // 0: no failure armed
#endif
// Counted on every thread that allocates (page writers, the map's layouts).
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_failures{0};
}  // namespace

void* t_allocator::allocate(std::size_t size) {
#ifdef YQTB_ALLOCATOR_HOOKS
  unsigned armed = g_fail_countdown.load(std::memory_order_relaxed);
  while (armed != 0 && !g_fail_countdown.compare_exchange_weak(armed, armed - 1, std::memory_order_relaxed)) {
  }
  if (armed == 1) return refused();
#endif
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* block = std::calloc(1, size ? size : 1);
  return block ? block : refused();
}

std::uint64_t t_allocator::failures() { return g_failures.load(std::memory_order_relaxed); }

void* t_allocator::refused() {
  g_failures.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

void t_allocator::release(void* block) { std::free(block); }

// A build without tests (YQTB_ALLOCATOR_HOOKS unset) has no failure hook.
#ifdef YQTB_ALLOCATOR_HOOKS
void t_allocator::fail_nth(unsigned n) { g_fail_countdown = n; }
#endif

std::uint64_t t_allocator::allocations() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace n_memory
