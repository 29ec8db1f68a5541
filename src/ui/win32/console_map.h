// The console's CP932 text beside the edit control that shows it in UTF-16,
// and the way between their positions: every CP932 character (one or two
// bytes) is one UTF-16 unit of the control, or two for one that stands for a
// character beyond the BMP (character_units, display_wide_failed).
#pragma once

#include <cstdint>

#include "frame/array.h"
#include "frame/tstring.h"

namespace n_ui_win32 {

class t_console_map {
 public:
  // Where the control's text must change for a new text: from this byte and
  // unit on; everything before them shows the same in the old and new text.
  struct t_change {
    bool changed;
    std::uint32_t byte;
    std::uint32_t unit;
  };

  // Takes the new text. True when memory ran out: the old text stays.
  bool update_failed(const char* text, t_change& change);
  // Back to no text at all, as for a control that was emptied.
  void forget();

  const char* chars() const { return m_text.text(); }
  std::uint32_t length() const { return m_length; }
  std::uint32_t units() const { return m_units; }
  // Lines separated by CR LF, as the control counts them; at least 1.
  std::int32_t line_count() const { return static_cast<std::int32_t>(m_lines.count()); }

  // Both clamped to the text; a byte inside a character maps to its unit.
  std::int32_t unit_of_byte(std::int32_t byte) const;
  std::int32_t byte_of_unit(std::int32_t unit) const;

 private:
  struct l_start {
    std::uint32_t byte;
    std::uint32_t unit;
  };
  // The last line whose start is at or before position (in bytes or units).
  std::uint32_t line_at(std::uint32_t position, bool units) const;

  n_character::t_string m_text;
  std::uint32_t m_length = 0;
  std::uint32_t m_units = 0;
  n_frame::t_array<l_start> m_lines;  // the start of every line; empty until the first update
};

}  // namespace n_ui_win32
