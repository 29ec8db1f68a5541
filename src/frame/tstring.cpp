// t_string: block-sized buffers, assign and append.
#include "frame/tstring.h"

#include <cstring>

namespace n_character {

void t_string::drop() {
  n_memory::t_allocator::release(m_text);
  m_text = nullptr;
  m_capacity = 0;
  m_room = 0;
}

bool t_string::grow_to_failed(std::uint32_t n) { return m_capacity < n && resize_to_failed(n); }

bool t_string::resize_to_failed(std::uint32_t n) {
  if (n == m_capacity) return false;
  if (n <= m_room) {
    if (n < m_capacity) n_memory::memory_zero(m_text + n, m_capacity - n);
    m_capacity = n;
    return false;
  }
  // Half as much again as now, so that appending a little at a time costs linear time.
  std::uint64_t room = static_cast<std::uint64_t>(m_room) + m_room / 2;
  if (room < n) room = n;
  if (room > UINT32_MAX) room = UINT32_MAX;
  char* fresh = static_cast<char*>(n_memory::t_allocator::allocate(static_cast<std::size_t>(room)));
  if (!fresh) return true;
  n_memory::memory_copy(fresh, m_text, m_capacity);
  n_memory::t_allocator::release(m_text);
  m_text = fresh;
  m_room = static_cast<std::uint32_t>(room);
  m_capacity = n;
  return false;
}

char* t_string::reserve(std::uint32_t count, bool keep) {
  if (count == 0) {
    drop();
    return nullptr;
  }
  std::uint64_t size = (static_cast<std::uint64_t>(count) - 1) / block * block + block;
  if (size > UINT32_MAX) {
    drop();
    return static_cast<char*>(n_memory::t_allocator::refused());
  }
  std::uint32_t old_length = keep ? length() : 0;
  bool sized = !(keep ? resize_to_failed(static_cast<std::uint32_t>(size)) : grow_to_failed(static_cast<std::uint32_t>(size)));
  if (!sized) {
    drop();
    return nullptr;
  }
  if (keep) {
    m_text[m_capacity - 1] = 0;
    if (old_length < m_capacity) n_memory::memory_zero(m_text + old_length, m_capacity - old_length);
  } else {
    n_memory::memory_zero(m_text, m_capacity);
  }
  return m_text;
}

void t_string::assign(const char* text) { assign_length(text, text ? text_len(text) : 0); }

void t_string::assign(const char* text, std::uint32_t count) {
  // Only the first count bytes are looked at: the text need not end there.
  const void* end = text && count > 0 ? std::memchr(text, 0, count) : nullptr;
  std::size_t length = !text ? 0 : end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : count;
  assign_length(text, length);
}

void t_string::assign_length(const char* text, std::size_t length) {
  // A text inside our own buffer would be cleared by the reservation below.
  if (holds(text)) {
    text_keep(m_text, m_capacity, static_cast<std::size_t>(text - m_text),
              static_cast<std::size_t>(text - m_text) + length);
    return;
  }
  if (length >= UINT32_MAX) {
    reserve(UINT32_MAX, false);
    return;
  }
  // As reserve(length + 1, false), but the text's own bytes are not zeroed first.
  std::uint64_t size = static_cast<std::uint64_t>(length) / block * block + block;
  if (size > UINT32_MAX) {
    drop();
    n_memory::t_allocator::refused();
    return;
  }
  if (grow_to_failed(static_cast<std::uint32_t>(size))) {
    drop();
    return;
  }
  std::size_t n = length < m_capacity - 1 ? length : m_capacity - 1;
  if (n > 0) n_memory::memory_copy(m_text, text, n);
  n_memory::memory_zero(m_text + n, m_capacity - n);
}

void t_string::append(const char* text) {
  if (!text) return;
  std::uint32_t own = length();
  std::uint64_t need = static_cast<std::uint64_t>(own) + text_len(text) + 1;
  if (need > UINT32_MAX) {
    n_memory::t_allocator::refused();
    return;
  }
  if (holds(text)) {
    // Appending part of ourselves: take a copy before the buffer may move.
    t_string copy(text);
    append(copy.text());
    return;
  }
  if (m_capacity < need && !reserve(static_cast<std::uint32_t>(need), true)) return;
  text_append(m_text, m_capacity, text);
}

}  // namespace n_character
