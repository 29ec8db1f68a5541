// t_string, the byte string of the system, and the fixed buffer QTBstrBuffer<N>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/array.h"
#include "frame/text.h"

namespace n_character {

// Characters live on the heap in whole 64-byte blocks; a string never
// assigned has a null text. Allocation failures leave it empty, never throw.
class t_string {
 public:
  static constexpr std::uint32_t block = 64;

  t_string() = default;
  t_string(const char* text) { assign(text); }  // NOLINT: implicit by design
  t_string(const t_string& other) { assign(other.chars()); }
  t_string& operator=(const t_string& other) {
    if (this != &other) assign(other.chars());
    return *this;
  }
  ~t_string() { drop(); }

  // Sizes the buffer to whole blocks; returns the text pointer (null when none).
  char* reserve(std::uint32_t count, bool keep);
  void assign(const char* text);
  void assign(const char* text, std::uint32_t count);
  void append(const char* text);

  const char* chars() const { return m_text; }
  // The text, or "" for a string never assigned: never null.
  const char* text() const { return m_text ? m_text : ""; }
  char* chars() { return m_text; }
  std::uint32_t buffer_size() const { return m_capacity; }
  std::uint32_t length() const { return static_cast<std::uint32_t>(text_len(m_text)); }
  bool equals(const char* text) const { return text_same(m_text, text); }
  bool differs(const char* text) const { return !equals(text); }

 private:
  bool holds(const char* text) const { return text && m_text && text >= m_text && text < m_text + m_capacity; }
  // assign of a text whose length is known (no terminator looked for).
  void assign_length(const char* text, std::size_t length);
  void drop();
  // The buffer holds at least n bytes (n is a whole number of blocks); true
  // when it had to grow and could not.
  bool grow_to_failed(std::uint32_t n);
  // The buffer holds exactly n bytes, the first ones kept; true as grow_to_failed.
  bool resize_to_failed(std::uint32_t n);

  // Sixteen bytes in all: a book holds a great many strings.
  char* m_text = nullptr;
  std::uint32_t m_capacity = 0;  // bytes in the buffer, terminator included
  std::uint32_t m_room = 0;      // bytes allocated, m_capacity or more; those behind m_capacity are zero
};

}  // namespace n_character

// A fixed array of N bytes holding a terminated text of at most N - 1 bytes.
template <std::size_t N>
class QTBstrBuffer {
 public:
  QTBstrBuffer() = default;
  void assign(const char* text) { n_character::text_copy(m_bytes, N, text, N); }
  char* chars() { return m_bytes; }
  const char* chars() const { return m_bytes; }
  char& operator[](std::size_t i) { return m_bytes[i]; }
  const char& operator[](std::size_t i) const { return m_bytes[i]; }
  static constexpr std::size_t capacity() { return N; }
  bool empty() const { return m_bytes[0] == 0; }

 private:
  char m_bytes[N] = {};
};
