// Zero-filled allocation and the byte primitives every copy rests on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace n_memory {

// Stateless allocation policy: every block is zero-filled; exhaustion yields null.
struct t_allocator {
  static void* allocate(std::size_t size);
  static void release(void* block);

  // n default-constructed elements in one zero-filled block; null when memory
  // is exhausted or when the block would not fit in 32 bits.
  template <class T>
  static T* allocate_array(std::size_t n);
  // Destroys the elements in descending order, then releases the block.
  template <class T>
  static void release_array(T* array);

  // Requests that found no memory (or asked for a block beyond 32 bits) since
  // the process started: what callers absorbed into an empty or shorter text
  // or container shows here (any thread).
  static std::uint64_t failures();
  // Counts a request refused before it reached the heap; returns null.
  static void* refused();

  // ---- test hooks: called by tests and fuzz harnesses only, never by the product ----
  // The n-th allocation from now (1 = the next) fails; 0 disarms. Only in a
  // build with tests (YQTB_ALLOCATOR_HOOKS): the programs shipped have none.
  static void fail_nth(unsigned n);
  // Allocations made since the process started.
  static std::uint64_t allocations();
};

// Inline, so that a copy of a known small size becomes a few moves.
inline void memory_copy(void* destination, const void* source, std::size_t count) {
  if (!destination || !source || count == 0) return;
  std::memcpy(destination, source, count);
}
// Whether the count bytes at a and at b are the same.
inline bool memory_same(const void* a, const void* b, std::size_t count) {
  return count == 0 || (a && b && std::memcmp(a, b, count) == 0);
}
inline void memory_zero(void* destination, std::size_t count) {
  if (!destination || count == 0) return;
  std::memset(destination, 0, count);
}
inline void memory_move(const void* source, std::size_t count, void* destination) {
  if (!destination || !source || count == 0 || source == destination) return;
  std::memmove(destination, source, count);
}

// ---- private detail -------------------------------------------------------

namespace n_detail {
// Header kept in front of an array block; 16 bytes keep elements aligned.
struct alignas(16) l_array_header {
  std::size_t count;
};
}  // namespace n_detail

template <class T>
T* t_allocator::allocate_array(std::size_t n) {
  constexpr std::size_t header = sizeof(n_detail::l_array_header);
  static_assert(alignof(T) <= header, "element alignment above the array header");
  if (n > (UINT32_MAX - header) / (sizeof(T) ? sizeof(T) : 1)) return static_cast<T*>(refused());
  void* block = allocate(header + n * sizeof(T));
  if (!block) return nullptr;
  static_cast<n_detail::l_array_header*>(block)->count = n;
  T* elements = reinterpret_cast<T*>(static_cast<char*>(block) + header);
  for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void*>(elements + i)) T();
  return elements;
}

template <class T>
void t_allocator::release_array(T* array) {
  if (!array) return;
  constexpr std::size_t header = sizeof(n_detail::l_array_header);
  void* block = reinterpret_cast<char*>(array) - header;
  std::size_t n = static_cast<n_detail::l_array_header*>(block)->count;
  while (n > 0) array[--n].~T();
  release(block);
}

}  // namespace n_memory
