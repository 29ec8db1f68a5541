// t_array: a growable array of count elements. Its buffer may keep room
// behind the count (zero bytes or freshly constructed elements), so that
// growing one element at a time does not copy the whole array each time.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "frame/allocator.h"
#include "frame/status.h"

namespace n_frame {

template <class T>
class t_array {
 public:
  using t_exception = n_frame::t_status<t_array, 1>;

  t_array() = default;
  t_array(const t_array&) = delete;
  t_array& operator=(const t_array&) = delete;
  virtual ~t_array() { release(m_buffer); }

  std::uint32_t count() const { return m_count; }
  T* buffer() const { return m_buffer; }
  T& operator[](std::uint32_t i) const { return m_buffer[i]; }
  T* begin() const { return m_buffer; }
  T* end() const { return m_buffer + m_count; }

  // Keeps the first min(n, count) elements; on failure nothing changes.
  t_exception resize(std::uint32_t n) {
    if (n == 0) {
      release(m_buffer);
      install(nullptr, 0, 0);
      return t_exception(this, 0);
    }
    if (n == m_count) return t_exception(this, 0);
    if (n <= m_capacity) {
      reset(n, m_count);
      m_count = n;
      return t_exception(this, 0);
    }
    std::uint32_t room = grown(n);
    T* fresh = make(room);
    if (!fresh) return t_exception(this, -1);
    copy(fresh, m_buffer, m_count);
    release(m_buffer);
    install(fresh, n, room);
    return t_exception(this, 0);
  }

  // Exchanges the contents, buffers and all, with other.
  void swap(t_array& other) {
    bool owns = m_owns;
    std::uint32_t count = m_count, capacity = m_capacity;
    T* buffer = m_buffer;
    m_owns = other.m_owns;
    m_count = other.m_count;
    m_capacity = other.m_capacity;
    m_buffer = other.m_buffer;
    other.m_owns = owns;
    other.m_count = count;
    other.m_capacity = capacity;
    other.m_buffer = buffer;
  }

  t_exception clear() {
    resize(0);
    return t_exception(this, 0);
  }

  // Keeps the first min(n, count) elements and the buffer with its room, so
  // that filling it again takes no memory; never fails.
  t_exception truncate(std::uint32_t n) {
    if (n < m_count) {
      reset(n, m_count);
      m_count = n;
    }
    return t_exception(this, 0);
  }

  // Byte arrays: n zero bytes in place of the old contents.
  t_exception renew(std::uint32_t n) {
    release(m_buffer);
    install(nullptr, 0, 0);
    if (n == 0) return t_exception(this, 0);
    T* fresh = make(n);
    if (!fresh) return t_exception(this, -1);
    install(fresh, n, n);
    return t_exception(this, 0);
  }

  // Byte arrays: a copy of n bytes at data; null data or n = 0 empties.
  t_exception assign(const T* data, std::uint32_t n) {
    if (!data || n == 0) return resize(0);
    T* fresh = make(n);
    if (!fresh) return t_exception(this, -1);
    copy(fresh, data, n);
    release(m_buffer);
    install(fresh, n, n);
    return t_exception(this, 0);
  }

  // Byte arrays: n bytes at position; a gap beyond the old end is zero-filled.
  t_exception insert(std::uint32_t position, const T* data, std::uint32_t n) {
    if (!data || n == 0) return t_exception(this, 0);
    std::uint32_t base = position > m_count ? position : m_count;
    if (base > UINT32_MAX - n) {
      n_memory::t_allocator::refused();
      return t_exception(this, -1);
    }
    bool own = m_buffer && data >= m_buffer && data < m_buffer + m_capacity;
    if (base + n <= m_capacity && !own) {
      // In place: the room behind the count is zero, so a gap stays zero.
      if (position < m_count) n_memory::memory_move(m_buffer + position, (m_count - position) * sizeof(T),
                                                   m_buffer + position + n);
      copy(m_buffer + position, data, n);
      m_count = base + n;
      return t_exception(this, 0);
    }
    std::uint32_t room = grown(base + n);
    T* fresh = make(room);
    if (!fresh) return t_exception(this, -1);
    std::uint32_t before = position < m_count ? position : m_count;
    copy(fresh, m_buffer, before);
    copy(fresh + position, data, n);
    if (position < m_count) copy(fresh + position + n, m_buffer + position, m_count - position);
    release(m_buffer);
    install(fresh, base + n, room);
    return t_exception(this, 0);
  }

  // Arrays of counted pointers: the new last element shares the pointer's holder.
  // The value may be an element of this array: growing moves it.
  t_exception push_back(const T& value) {
    bool own = m_buffer && &value >= m_buffer && &value < m_buffer + m_count;
    std::uint32_t index = own ? static_cast<std::uint32_t>(&value - m_buffer) : 0;
    t_exception status = resize(m_count + 1);
    if (status.failed()) return status;
    m_buffer[m_count - 1] = own ? m_buffer[index] : value;
    return status;
  }

  // Character arrays: grows to at least n; a failure empties the array.
  T* grow_to(std::uint32_t n) {
    if (m_count < n) {
      t_exception status = resize(n);
      if (status.failed()) {
        status.mark_handled();
        clear();
      }
    }
    return m_buffer ? m_buffer + m_count : nullptr;
  }

  // Character arrays: exactly n elements; a failure empties the array.
  T* resize_exact(std::uint32_t n) {
    t_exception status = resize(n);
    if (status.failed()) {
      status.mark_handled();
      clear();
    }
    return m_buffer ? m_buffer + m_count : nullptr;
  }

 private:
  static constexpr bool k_bytes = std::is_trivially_copyable_v<T>;

  static T* make(std::uint32_t n) {
    if constexpr (k_bytes) {
      if (static_cast<std::uint64_t>(n) * sizeof(T) > UINT32_MAX) return static_cast<T*>(n_memory::t_allocator::refused());
      return static_cast<T*>(n_memory::t_allocator::allocate(static_cast<std::size_t>(n) * sizeof(T)));
    } else {
      return n_memory::t_allocator::allocate_array<T>(n);
    }
  }

  void release(T* buffer) {
    if (!buffer || !m_owns) return;
    if constexpr (k_bytes) {
      n_memory::t_allocator::release(buffer);
    } else {
      n_memory::t_allocator::release_array(buffer);
    }
  }

  static void copy(T* destination, const T* source, std::uint32_t n) {
    if constexpr (k_bytes) {
      n_memory::memory_copy(destination, source, static_cast<std::size_t>(n) * sizeof(T));
    } else {
      for (std::uint32_t i = 0; i < n; ++i) destination[i] = source[i];
    }
  }

  void install(T* buffer, std::uint32_t n, std::uint32_t room) {
    m_buffer = buffer;
    m_count = buffer ? n : 0;
    m_capacity = buffer ? room : 0;
    m_owns = buffer != nullptr;
  }

  // Room for a growth to n: half as much again as now, so that growing one
  // element at a time costs linear time; never less than n.
  std::uint32_t grown(std::uint32_t n) const {
    std::uint64_t room = static_cast<std::uint64_t>(m_capacity) + m_capacity / 2;
    if (room < n) room = n;
    std::uint64_t limit = UINT32_MAX / (sizeof(T) ? sizeof(T) : 1);
    if (room > limit) room = limit > n ? limit : n;
    return static_cast<std::uint32_t>(room);
  }

  // Returns the elements [from, to) to their state behind the count: zero
  // bytes, or freshly constructed objects (which releases what they held).
  void reset(std::uint32_t from, std::uint32_t to) {
    if (from >= to) return;
    if constexpr (k_bytes) {
      n_memory::memory_zero(m_buffer + from, static_cast<std::size_t>(to - from) * sizeof(T));
    } else {
      for (std::uint32_t i = from; i < to; ++i) {
        m_buffer[i].~T();
        ::new (static_cast<void*>(m_buffer + i)) T();
      }
    }
  }

  bool m_owns = false;
  std::uint32_t m_count = 0;
  std::uint32_t m_capacity = 0;  // elements in the buffer; those behind the count are zero or fresh
  T* m_buffer = nullptr;
};

}  // namespace n_frame
