// The input stage of a UTF-8 book: its document as the reader takes it, in
// CP932, with the UTF-8 BOM at its start dropped and every line break (CR,
// LF, CR LF, NUL) passed on as it is, so that lines keep their numbers. A
// character without a CP932 form of its own gets a code of the stage's
// user-defined area, which the compile makes current while its text is about.
#pragma once

#include <cstdint>

#include "files/codepage.h"
#include "frame/array.h"
#include "frame/device.h"

namespace n_files {

class t_cp932_input : public n_frame::t_input {
 public:
  // Reads from source (not owned) from its current position on, as line 1.
  void attach(n_frame::t_input* source);

  // Up to count bytes of the part converted so far (count 0: whether any remain).
  std::int32_t read(void* buffer, std::uint32_t count) override;
  std::int32_t read_part(void* buffer, std::uint32_t count) override {
    return count == 0 ? 0 : read(buffer, count);
  }

  // The faults (codepage.h) of the line with this number, counted as
  // read_line counts lines; those of earlier lines are dropped. A line's
  // faults are known once its line break, or the end of the input, is read.
  // With details, it receives each fault of the line in order, its column
  // counted in characters from 0 (a BOM at the start is none).
  std::uint32_t take_faults(std::uint32_t line, n_frame::t_array<t_char_fault>* details = nullptr);

  // The last byte that read_line took from this stage.
  unsigned char& last_byte() { return m_last; }

  // The codes given to the characters read so far; emptied by attach.
  n_frame::t_user_area& user_area() { return m_area; }

 private:
  struct l_fault {
    std::uint32_t line;
    t_char_fault fault;
  };
  // Converts the next part of the source; true when it gave more (false: nothing left).
  bool filled();
  // Reads the next block of the source; true when it read one (false: at its end).
  bool refilled();
  // Converts the UTF-8 of the current line taken so far; all of it at the
  // line's end, else all but a character cut short.
  void convert(bool line_end);
  void end_line();

  static constexpr std::uint32_t k_chunk = 4096;
  static constexpr std::uint32_t k_block = 16384;

  n_frame::t_input* m_source = nullptr;
  unsigned char m_block[k_block] = {};  // the source read ahead
  std::uint32_t m_block_at = 0;         // the next byte of the block to take
  std::uint32_t m_block_end = 0;        // bytes in the block
  n_frame::t_array<unsigned char> m_utf8;   // the current line's bytes not yet converted
  n_frame::t_array<unsigned char> m_cp932;  // converted bytes; those before m_given are given
  std::uint32_t m_given = 0;
  std::uint32_t m_line = 1;  // the line the next byte of the source belongs to
  t_fault_log m_line_log;    // the faults of that line so far
  bool m_start = true;              // nothing converted yet: a BOM may come
  bool m_line_fresh = true;         // nothing of the current line converted yet
  bool m_comment = false;           // the current line is a comment: it takes no code of the area
  bool m_after_cr = false;
  bool m_ended = false;
  n_frame::t_array<l_fault> m_faults;  // faults of the lines read ahead, in order; those before m_taken are taken
  std::uint32_t m_taken = 0;
  unsigned char m_last = 0;
  n_frame::t_user_area m_area;
};

}  // namespace n_files
