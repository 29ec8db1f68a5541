// The checks on bytes alone, with no file behind them: the UTF-8 decoder step
// by step, whether blocks of bytes are UTF-8 throughout, and the whole CP932
// characters of a cut. The code-page edge and the document's kind share them.
#pragma once

#include <cstdint>

namespace n_files {

// The state of a UTF-8 decoder between bytes: the continuation bytes still
// wanted and the range the next one must lie in (UTF-8 as Unicode defines
// it: no overlong forms, no surrogates, nothing beyond U+10FFFF).
struct t_utf8_state {
  std::uint8_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

// How the bytes at p (left > 0 of them) begin.
struct t_utf8_step {
  std::uint32_t length;  // valid: the character's bytes; else the bytes to take as one bad sequence
  bool valid;
  bool cut;  // not valid only because left ends inside a character
};
t_utf8_step utf8_step(const unsigned char* p, std::uint32_t left);

// The bytes at the end of count that begin a character the count cuts short (0 to 3).
std::uint32_t utf8_cut_tail(const unsigned char* bytes, std::uint32_t count);

// Whether a stream of bytes, given in blocks, is UTF-8 throughout.
class t_utf8_check {
 public:
  void feed(const unsigned char* bytes, std::uint32_t count);
  // Valid so far and not inside a character.
  bool valid() const { return !m_bad && m_state.need == 0; }
  // Not UTF-8, whatever follows.
  bool invalid() const { return m_bad; }
  bool non_ascii() const { return m_non_ascii; }
  // Valid UTF-8 with at least one byte beyond ASCII.
  bool utf8_text() const { return valid() && m_non_ascii; }

 private:
  t_utf8_state m_state;
  bool m_bad = false;
  bool m_non_ascii = false;
};

// The length of the longest start of count CP932 bytes that ends on a whole
// character (a lead byte whose trail was cut off is left out).
std::uint32_t cp932_whole_length(const char* text, std::uint32_t count);

}  // namespace n_files
