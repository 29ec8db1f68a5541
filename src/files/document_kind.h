// What a document file is: a book in Shift_JIS or in UTF-8, or a file of
// another kind (a picture, an archive, a PDF, a program) known by its
// signature. OS-neutral: the bytes are given in blocks, in file order.
#pragma once

#include <cstdint>

namespace n_files {

enum e_book_encoding : std::uint8_t { book_shift_jis = 0, book_utf8 = 1 };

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

// The verdict on a whole document file, fed block by block.
class t_document_sniffer {
 public:
  static constexpr std::uint32_t k_head = 64;

  void feed(const unsigned char* bytes, std::uint32_t count);
  // A picture, archive, PDF or program by the signature at its start.
  bool foreign() const;
  // Starts with the UTF-8 BOM, or is UTF-8 throughout with a byte beyond ASCII.
  bool utf8_book() const;
  // Holds no byte beyond ASCII: its own bytes tell no encoding.
  bool ascii_only() const { return !m_check.non_ascii(); }
  e_book_encoding encoding() const { return utf8_book() ? book_utf8 : book_shift_jis; }
  // Whether no byte after those fed can change a verdict above; then
  // count_rest(size) stands for feeding the rest of a file of size bytes.
  bool settled() const;
  void count_rest(std::uint64_t size) { m_size = size > m_size ? size : m_size; }

 private:
  bool starts_with(const char* signature, std::uint32_t length, std::uint32_t at = 0) const;
  std::uint32_t pe_offset() const;

  unsigned char m_head[k_head] = {};
  unsigned char m_pe[4] = {};  // the four bytes at the PE offset, where they lie beyond the head
  std::uint64_t m_size = 0;      // bytes fed so far
  t_utf8_check m_check;
};

// Whether an HTML template is written for a UTF-8 book: UTF-8 throughout with
// a byte beyond ASCII, or declaring the charset UTF-8 (any case, "utf8" too).
bool utf8_template(const unsigned char* bytes, std::uint32_t count);

// Feeds the whole file at the CP932 name into sniffer; true when it cannot be read.
bool sniff_document_failed(const char* name, t_document_sniffer& sniffer);

// The length of the longest start of count CP932 bytes that ends on a whole
// character (a lead byte whose trail was cut off is left out).
std::uint32_t cp932_whole_length(const char* text, std::uint32_t count);

}  // namespace n_files
