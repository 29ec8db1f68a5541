// t_console_model: an edit control's text, lines and selection held in memory.
#include "app/dialog/console_model.h"

namespace n_app::n_dialog {

namespace {

// Byte positions are handed out as signed 32-bit numbers, so no position above this one can be
// reported.
constexpr std::uint32_t k_index_limit = 0x7fffffff;

// A line break is the pair CR LF; a lone CR or LF is an ordinary character.
bool break_at(const char* text, std::uint32_t i, std::uint32_t length) {
  // The bound is tested first, so a CR in the last byte is no break and nothing beyond the length
  // is read.
  return i + 1 < length && text[i] == '\r' && text[i + 1] == '\n';
}

}  // namespace

std::uint32_t t_console_model::text(char* buffer, std::uint32_t capacity) const {
  if (!buffer || capacity == 0) return 0;
  return static_cast<std::uint32_t>(n_character::text_copy(buffer, capacity, chars(), length()));
}

bool t_console_model::set_text_failed(const char* text) {
  std::uint32_t length = static_cast<std::uint32_t>(n_character::text_len(text));
  // The spare slot takes the new text, so text may point into the current one.
  n_character::t_string& fresh = m_texts[1 - m_current];
  if (length == 0) {
    fresh.reserve(0, false);
  } else {
    fresh.assign(text, length);
    // A shortfall in length is how a failed copy shows. Returning before the slots change over
    // keeps the old text and its selection.
    if (fresh.length() != length) {
      fresh.reserve(0, false);
      return true;
    }
  }
  m_current = 1 - m_current;
  m_anchor = 0;
  m_caret = 0;
  return false;
}

std::int32_t t_console_model::line_count() const {
  const char* text = chars();
  std::uint32_t length = this->length();
  std::int32_t lines = 1;
  for (std::uint32_t i = 0; i + 1 < length; ++i) {
    if (break_at(text, i, length)) {
      ++lines;
      ++i;
    }
  }
  return lines;
}

std::int32_t t_console_model::line_start(std::int32_t line) const {
  if (line < 0) return -1;
  if (line == 0) return 0;
  const char* text = chars();
  std::uint32_t length = this->length();
  if (length > k_index_limit) length = k_index_limit;
  std::int32_t current = 0;
  for (std::uint32_t i = 0; i + 1 < length; ++i) {
    if (break_at(text, i, length)) {
      ++i;
      if (++current == line) return static_cast<std::int32_t>(i + 1);
    }
  }
  return -1;
}

std::int32_t t_console_model::line_of(std::int32_t index) const {
  const char* text = chars();
  std::uint32_t end = static_cast<std::uint32_t>(clamp(index));
  std::uint32_t length = this->length();
  std::int32_t line = 0;
  for (std::uint32_t i = 0; i + 1 < length && i + 2 <= end; ++i) {
    if (break_at(text, i, length)) {
      ++line;
      ++i;
    }
  }
  return line;
}

std::int32_t t_console_model::clamp(std::int32_t index) const {
  std::uint32_t length = this->length();
  std::int32_t limit = static_cast<std::int32_t>(length > k_index_limit ? k_index_limit : length);
  if (index < 0 || index > limit) return limit;
  return index;
}

void t_console_model::select(std::int32_t start, std::int32_t end) {
  // Tested before clamp, which would turn -1 into the end of the text.
  if (start == -1) {
    m_anchor = m_caret;
    return;
  }
  m_anchor = clamp(start);
  m_caret = clamp(end);
}

}  // namespace n_app::n_dialog
