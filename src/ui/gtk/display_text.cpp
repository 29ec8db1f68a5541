// The GTK window's code-page edge: console text to UTF-8, dropped names to CP932.
#include "ui/gtk/display_text.h"

#include <glib.h>

#include "files/codepage.h"

namespace n_ui_gtk {

namespace {

// Converts text between CP932 and UTF-8 in pieces, so that one bad piece does not spoil the rest.
// Console text is cut at CR LF and gathered line by line in a GString; a file name is tried whole
// first and goes character by character only if that fails. Both check the length of the result to
// detect a failed copy.
constexpr char k_replacement[] = "\xEF\xBF\xBD";

bool append_line_failed(GString* out, const char* cp932, std::uint32_t length) {
  n_character::t_string utf8;
  if (n_files::to_display_utf8_failed(utf8, cp932, length)) return true;
  for (const char* at = utf8.text(); *at; ++at) {
    if (*at == '\r' || *at == '\n') g_string_append(out, k_replacement);
    else g_string_append_c(out, *at);
  }
  return false;
}

}  // namespace

bool console_display_failed(n_character::t_string& out, const char* cp932, std::uint32_t length) {
  GString* text = g_string_new(nullptr);
  bool failed = false;
  std::uint32_t begin = 0;
  // Running i up to length itself flushes the last line, which has no break after it. For
  // "A\r\nB", i = 1 appends "A" and LF and sets begin to 3; i = 4 appends "B".
  for (std::uint32_t i = 0; i <= length && !failed; ++i) {
    bool at_break = i + 1 < length && cp932[i] == '\r' && cp932[i + 1] == '\n';
    if (!at_break && i != length) continue;
    failed = append_line_failed(text, cp932 + begin, i - begin);
    if (at_break) {
      g_string_append_c(text, '\n');
      begin = i + 2;
      ++i;
    }
  }
  if (failed) {
    out.reserve(0, false);
  } else {
    out.assign(text->str, static_cast<std::uint32_t>(text->len));
    // The length comparison is how a failed assign shows; empty text is no failure.
    failed = text->len > 0 && out.length() != text->len;
  }
  g_string_free(text, TRUE);
  return failed;
}

bool local_name_to_cp932_failed(n_character::t_string& out, const char* name) {
  if (!n_files::from_os_name_failed(out, name)) return false;
  out.reserve(0, false);
  const char unnamable[2] = {'\xFF', 0};
  for (const char* at = name; at && *at;) {
    const char* next = g_utf8_next_char(at);
    // GLib reports an invalid or cut sequence as (gunichar)-1 or -2, both at or above this bound.
    // Stepping one byte then keeps the walk from jumping past the terminator.
    if (g_utf8_get_char_validated(at, -1) >= 0x80000000u) next = at + 1;
    char piece[8] = {};
    for (int i = 0; at + i < next && i < 7; ++i) piece[i] = at[i];
    n_character::t_string converted;
    const char* part = n_files::from_os_name_failed(converted, piece) || converted.length() == 0 ? unnamable
                                                                                         : converted.chars();
    std::uint32_t before = out.length();
    out.append(part);
    // A failed append empties the string; going on would keep only a tail of the name.
    if (out.length() != before + n_character::text_len(part)) {
      out.reserve(0, false);
      return true;
    }
    at = next;
  }
  return false;
}

}  // namespace n_ui_gtk
