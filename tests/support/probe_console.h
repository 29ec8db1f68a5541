// The window probes' console: lines shown through the window interface as the
// dialog shows them, for the GTK and the Win32 probe alike.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/dialog/window.h"
#include "frame/text.h"
#include "frame/tstring.h"

namespace n_probe {

constexpr std::uint32_t k_console_capacity = 1u << 20;

// The console's whole text, read into work (the caller's buffer).
inline const char* read_console(n_app::n_dialog::t_window* window, n_character::t_string& work) {
  work.reserve(k_console_capacity, false);
  window->console_text(work.chars(), k_console_capacity);
  return work.chars();
}

// The console's current line becomes text; a finished line also gets CR LF.
// The caret goes to the start of the last line. work is the caller's buffer.
inline void show(n_app::n_dialog::t_window* window, n_character::t_string& work, const char* text, bool finish) {
  read_console(window, work);
  std::int32_t lines = window->console_line_count();
  std::int32_t start = lines > 0 ? window->console_line_start(lines - 1) : -1;
  if (start >= 0 && static_cast<std::uint32_t>(start) < k_console_capacity) {
    n_character::text_copy(work.chars() + start, k_console_capacity - start, text, n_character::text_len(text));
  }
  window->set_console_text(work.chars());
  if (finish) {
    read_console(window, work);
    work.append("\r\n");
    window->set_console_text(work.chars());
  }
  lines = window->console_line_count();
  start = lines > 0 ? window->console_line_start(lines - 1) : -1;
  if (start >= 0) {
    window->console_select(start, start);
    window->console_scroll_caret();
  }
}

// Shows before, number in decimal, after, as show does.
inline void show_number_line(n_app::n_dialog::t_window* window, n_character::t_string& work, const char* before,
                             std::uint32_t number, const char* after, bool finish) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", number);
  n_character::t_string line(before);
  line.append(digits);
  line.append(after);
  show(window, work, line.chars(), finish);
}

// A drop as both probes show it: the count, then each item on a line of its
// own, marked as a file or not; the drop is released.
inline void show_drop(n_app::n_dialog::t_window* window, n_character::t_string& work, n_app::n_dialog::t_drop* drop) {
  std::uint32_t count = drop->count();
  show_number_line(window, work, "ドロップ ", count, "件", true);
  char path[1024];
  for (std::uint32_t i = 0; i < count; ++i) {
    drop->path(i, path, sizeof path);
    n_character::t_string line(drop->is_file(i) ? "ファイル:(" : "ファイル以外:(");
    line.append(path);
    line.append(")");
    show(window, work, line.chars(), true);
  }
  drop->release();
}

// A button: Close ends the dialog, OK is shown.
inline void answer_command(n_app::n_dialog::t_window* window, n_character::t_string& work, std::uintptr_t first) {
  if ((first & 0xffff) == n_app::n_dialog::k_control_close) window->end_dialog(0);
  if ((first & 0xffff) == n_app::n_dialog::k_control_ok) show(window, work, "再コンパイル押下", true);
}

// The close box: the first request is refused (shown, answer 1), so that the
// window must stay open; later ones are let through (answer 0).
inline std::intptr_t answer_close(n_app::n_dialog::t_window* window, n_character::t_string& work, std::uint32_t& closes) {
  if (++closes == 1) {
    show(window, work, "閉じる要求を拒否", true);
    return 1;
  }
  return 0;
}

}  // namespace n_probe
