// t_console: the dialog's console lines shown in its edit control.
#include "app/dialog/console.h"

namespace n_app::n_dialog {

void t_console::set_capacity(std::uint32_t capacity) {
  m_capacity = capacity;
  m_work.reserve(capacity, false);
}

void t_console::clear() {
  if (m_window) m_window->set_console_text("");
}

char* t_console::work_buffer() {
  // The control's text overwrites the buffer, so a buffer that is already
  // big enough needs no clearing: a message then costs what the text costs.
  return m_work.buffer_size() >= m_capacity ? m_work.chars() : m_work.reserve(m_capacity, false);
}

void t_console::show(const char* line, bool finished) {
  if (!m_window) return;
  char* work = work_buffer();
  if (work) {
    m_window->console_text(work, m_capacity);
    std::int32_t lines = m_window->console_line_count();
    if (lines > 0) {
      std::int32_t start = m_window->console_line_start(lines - 1);
      if (start >= 0 && static_cast<std::uint32_t>(start) < m_capacity) {
        n_character::text_copy(work + start, m_capacity - start, line, m_capacity - start - 1);
      }
    }
    m_window->set_console_text(work);
  }
  if (finished && (work = work_buffer()) != nullptr) {
    m_window->console_text(work, m_capacity);
    m_work.append("\r\n");
    if (m_work.chars()) m_window->set_console_text(m_work.chars());
  }
  std::int32_t lines = m_window->console_line_count();
  if (lines >= 1) {
    std::int32_t start = m_window->console_line_start(lines - 1);
    if (start >= 0) {
      m_window->console_select(start, start);
      m_window->console_scroll_caret();
    }
  }
}

}  // namespace n_app::n_dialog
