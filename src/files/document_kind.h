// What a document file is: a book in Shift_JIS or in UTF-8, or a file of
// another kind (a picture, an archive, a PDF, a program) known by its
// signature. OS-neutral: the bytes are given in blocks, in file order.
#pragma once

#include <cstdint>

#include "files/byte_checks.h"

namespace n_files {

enum e_book_encoding : std::uint8_t { book_shift_jis = 0, book_utf8 = 1 };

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

}  // namespace n_files
