// The console's text as a read-only multi-line edit control holds it: CP932
// bytes, lines separated by CR LF, a selection whose end is the caret.
#pragma once

#include <cstdint>

#include "frame/tstring.h"

namespace n_app::n_dialog {

class t_console_model {
 public:
  // Copies at most capacity - 1 bytes and a NUL; returns the length copied.
  std::uint32_t text(char* buffer, std::uint32_t capacity) const;
  // Replaces the text; the selection collapses to the start, as in an edit
  // control. Without memory for the new text the old one stays (true).
  bool set_text_failed(const char* text);

  const char* chars() const { return text_now().text(); }
  std::uint32_t length() const { return text_now().length(); }

  // Lines separated by CR LF; an empty text has one line.
  std::int32_t line_count() const;
  // Byte index of the start of line; -1 when line is out of range.
  std::int32_t line_start(std::int32_t line) const;
  // Line holding the byte index (clamped to the text).
  std::int32_t line_of(std::int32_t index) const;

  // Edit-control selection: start -1 removes the selection (keeping the caret),
  // a negative end means the end of the text; both are clamped to the text.
  void select(std::int32_t start, std::int32_t end);
  std::int32_t selection_start() const { return m_anchor < m_caret ? m_anchor : m_caret; }
  std::int32_t selection_end() const { return m_anchor < m_caret ? m_caret : m_anchor; }
  // The caret sits at the end given to select, even when that is the lower one.
  std::int32_t caret() const { return m_caret; }
  // The line of the caret, the one that scrolling brings into view.
  std::int32_t caret_line() const { return line_of(m_caret); }

 private:
  std::int32_t clamp(std::int32_t index) const;
  const n_character::t_string& text_now() const { return m_texts[m_current]; }

  // The new text is built beside the current one, which it then replaces.
  n_character::t_string m_texts[2];
  std::uint32_t m_current = 0;
  std::int32_t m_anchor = 0;
  std::int32_t m_caret = 0;
};

}  // namespace n_app::n_dialog
