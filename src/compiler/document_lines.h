// The lines of a document as the reader takes them: CR, LF, CR LF and a
// NUL byte end a line; a line holds at most 2047 bytes (the rest of a longer
// one is dropped, and the line says it was cut); a UTF-8 book's lines come
// in CP932, its BOM at the start dropped, each line converted whole (a
// comment, which the reader drops, converts nothing). Each line tells where
// its bytes lie in the document, so that a page's lines can be read again
// from there: read at a place, the lines are the same as read in order.
#pragma once

#include <cstdint>

#include "files/codepage.h"
#include "frame/array.h"
#include "frame/device.h"
#include "frame/user_area.h"

namespace n_compiler {

struct t_document_line {
  char* text = nullptr;      // terminated, in CP932; valid until the next line is read
  std::uint32_t length = 0;  // bytes of text
  std::uint64_t start = 0;   // where its first byte lies in the document
  std::uint64_t end = 0;     // where it ends, its line break left out
  bool cut = false;          // it was longer than the 2047 bytes of text
};

class t_document_lines {
 public:
  static constexpr std::uint32_t k_line_limit = 2047;

  t_document_lines() = default;
  t_document_lines(const t_document_lines&) = delete;
  t_document_lines& operator=(const t_document_lines&) = delete;
  ~t_document_lines();

  // Reads device (not owned) from its start on. A UTF-8 book's characters
  // without a CP932 form take their codes from area (none: the substitute).
  void attach(n_frame::t_input* device, bool utf8, n_frame::t_user_area* area);
  // The next line; false at the end of the input (or when the device cannot
  // be read, or no memory). log, when given, receives the faults of a UTF-8
  // line that is no comment, its columns counted from the line's start.
  bool next(t_document_line& line, n_files::t_fault_log* log = nullptr);
  // Goes on reading at offset, where a line begins (a page's start), through
  // the device's read_at; true when it cannot be read there.
  bool seek_failed(std::uint64_t offset);
  // No memory for the block: the rest of the document is not read.
  bool out_of_memory() const { return m_out_of_memory; }

 private:
  // More of the device after what is still unread; false when nothing more came.
  bool refilled();
  // The text of a line is taken from its raw bytes in one or more parts:
  // cut to the limit, converted for a UTF-8 book (a part may leave the bytes
  // of a character it cuts short: taken says how many it took).
  void begin_text(bool comment);
  bool feed_failed(const unsigned char* raw, std::uint32_t count, bool last, n_files::t_fault_log* log,
                   std::uint32_t& taken);
  void finish_text(t_document_line& line);

  static constexpr std::uint32_t k_block = 256 * 1024;

  n_frame::t_input* m_device = nullptr;
  bool m_utf8 = false;
  n_frame::t_user_area* m_area = nullptr;
  unsigned char* m_block = nullptr;  // k_block bytes once reading began
  std::uint32_t m_at = 0;            // the next byte to take
  std::uint32_t m_end = 0;           // bytes in the block
  std::uint64_t m_offset = 0;        // where m_block[0] lies in the document
  bool m_ended = false;              // the device gave its last byte
  bool m_start = true;               // at the document's start: a BOM may come
  bool m_failed = false;             // memory or the device failed
  bool m_out_of_memory = false;
  bool m_after_cr = false;           // the last line ended with CR: an LF next is part of its break
  bool m_positioned = false;         // read again at a place: the block comes from read_at
  // The line being taken.
  std::uint64_t m_raw_length = 0;
  std::uint32_t m_kept = 0;
  bool m_comment = false;
  char m_line[k_line_limit + 1] = {};
  n_frame::t_array<unsigned char> m_converted;  // a UTF-8 line in CP932
};

}  // namespace n_compiler
