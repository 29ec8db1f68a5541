// t_console_map: the console's CP932 text beside the edit control's UTF-16, and their positions.
#include "ui/win32/console_map.h"

#include "ui/win32/display_text.h"

namespace n_ui_win32 {

namespace {

// A line table that could not grow is dropped; the next update rebuilds it.
template <class S>
bool failed(S status) {
  if (!status.failed()) return false;
  status.mark_handled();
  status.container()->resize(0).mark_handled();
  return true;
}

}  // namespace

bool t_console_map::update_failed(const char* text, t_change& change) {
  if (!text) text = "";
  std::uint32_t length = static_cast<std::uint32_t>(n_character::text_len(text));
  const char* old = chars();
  std::uint32_t same = 0;
  while (same < length && same < m_length && text[same] == old[same]) ++same;
  change = {false, same, 0};
  if (same == length && same == m_length && m_lines.count() > 0) return false;

  // The character holding the last common byte is shown anew too: its form
  // may depend on the byte after it (a lead byte before a trail, a CR before
  // LF), and no other character's does.
  std::uint32_t from = same > 0 ? same - 1 : 0;
  std::uint32_t line = m_lines.count() > 0 ? line_at(from, false) : 0;
  l_start start = m_lines.count() > 0 ? m_lines[line] : l_start{0, 0};

  if (failed(m_lines.resize(line + 1))) return true;
  m_lines[line] = start;

  // From the kept line's start: find the first character to show anew and
  // every later line start.
  std::uint32_t byte = start.byte;
  std::uint32_t unit = start.unit;
  bool found = false;
  while (byte < length) {
    std::uint32_t n = character_length(text + byte, length - byte);
    if (!found && byte + n > from) {
      found = true;
      change.byte = byte;
      change.unit = unit;
    }
    unit += character_units(text + byte, n);
    byte += n;
    if (n == 1 && text[byte - 1] == '\n' && byte >= 2 && text[byte - 2] == '\r') {
      if (failed(m_lines.push_back(l_start{byte, unit}))) return true;
    }
  }
  if (!found) change = {true, 0, 0};  // the text is empty
  change.changed = true;
  m_text.assign(text, length);
  if (m_text.length() != length) {
    // Without the text the control is shown anew from its start next time.
    forget();
    return true;
  }
  m_length = length;
  m_units = unit;
  return false;
}

void t_console_map::forget() {
  m_text.assign("");
  m_length = 0;
  m_units = 0;
  m_lines.resize(0).mark_handled();
}

std::uint32_t t_console_map::line_at(std::uint32_t position, bool units) const {
  std::uint32_t low = 0;
  std::uint32_t high = m_lines.count();
  while (high - low > 1) {
    std::uint32_t middle = low + (high - low) / 2;
    std::uint32_t at = units ? m_lines[middle].unit : m_lines[middle].byte;
    if (at <= position) low = middle;
    else high = middle;
  }
  return low;
}

std::int32_t t_console_map::unit_of_byte(std::int32_t byte) const {
  if (byte <= 0 || m_lines.count() == 0) return 0;
  std::uint32_t target = static_cast<std::uint32_t>(byte) < m_length ? static_cast<std::uint32_t>(byte) : m_length;
  l_start start = m_lines[line_at(target, false)];
  const char* text = chars();
  std::uint32_t at = start.byte;
  std::uint32_t unit = start.unit;
  while (at < target) {
    std::uint32_t n = character_length(text + at, m_length - at);
    if (at + n > target) break;
    unit += character_units(text + at, n);
    at += n;
  }
  return static_cast<std::int32_t>(unit);
}

std::int32_t t_console_map::byte_of_unit(std::int32_t unit) const {
  if (unit <= 0 || m_lines.count() == 0) return 0;
  std::uint32_t target = static_cast<std::uint32_t>(unit) < m_units ? static_cast<std::uint32_t>(unit) : m_units;
  l_start start = m_lines[line_at(target, true)];
  const char* text = chars();
  std::uint32_t at = start.byte;
  // A unit inside a character's pair maps to that character.
  for (std::uint32_t u = start.unit; u < target && at < m_length;) {
    std::uint32_t n = character_length(text + at, m_length - at);
    u += character_units(text + at, n);
    if (u > target) break;
    at += n;
  }
  return static_cast<std::int32_t>(at);
}

}  // namespace n_ui_win32
