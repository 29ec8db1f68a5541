// CP932's user-defined area, 0xF040 to 0xF9FC: 1880 codes that the code page
// tables of iconv and of Windows both read as U+E000 to U+E757, in order. In
// the compile of a UTF-8 book each character without a CP932 form of its own
// rides in one of them that the book does not use as itself; every way from
// CP932 to UTF-8 or UTF-16 gives that character back.
#pragma once

#include <cstdint>

#include "frame/tstring.h"

namespace n_frame {

constexpr std::uint32_t k_user_codes = 1880;
constexpr std::uint32_t k_user_first = 0xE000;  // what the tables make of 0xF040
constexpr std::uint32_t k_no_user_code = k_user_codes;

// The index of the code lead, trail in the area; k_no_user_code for a pair outside it.
std::uint32_t user_code_index(unsigned char lead, unsigned char trail);
// The two bytes of the code at index.
void user_code_bytes(std::uint32_t index, unsigned char (&bytes)[2]);

class t_user_area {
 public:
  void clear();
  // The code for a character that has no CP932 form of its own (one of the
  // area's included, once its own code stands for another): the one it has,
  // else a free one, taken from the top; k_no_user_code when none is free.
  std::uint32_t code_for(std::uint32_t code_point);
  // The code for the area's own character U+E000 + index: index itself,
  // unless that code stands for another character already.
  std::uint32_t own_code(std::uint32_t index);
  // The character the code at index stands for; 0 when it is its own.
  std::uint32_t meaning(std::uint32_t index) const {
    std::uint32_t m = index < k_user_codes ? m_meaning[index] : 0;
    return m == k_own ? 0 : m;
  }
  // No code stands for another character.
  bool empty() const { return m_taken == 0; }

 private:
  static constexpr std::uint32_t k_own = 0xFFFFFFFFu;
  static constexpr std::uint32_t k_slots = 4096;  // a power of two above twice the codes

  std::uint32_t m_meaning[k_user_codes] = {};  // 0 free, k_own the book's own character, else the one it stands for
  std::uint16_t m_slots[k_slots] = {};         // index + 1 of the code of a character, hashed by the character
  std::uint32_t m_taken = 0;                   // codes that stand for another character
  std::uint32_t m_next = k_user_codes;         // codes at and above it are taken
};

// The area of the compile under way, which the conversions from CP932 read;
// null when no code stands for another character (a Shift_JIS book, or no
// compile). Set on the compile's thread before it reads; page writers only
// read it, while its compile writes pages.
t_user_area* current_user_area();
void set_current_user_area(t_user_area* area);

// UTF-8 whose characters of the area the current area gives other meanings:
// each of them replaced by the character it stands for. True (text empty)
// when memory ran out.
bool restore_user_utf8_failed(n_character::t_string& text);

// The UTF-8 form of code_point into out (at most four bytes); its length.
std::uint32_t put_utf8(char* out, std::uint32_t code_point);

}  // namespace n_frame
