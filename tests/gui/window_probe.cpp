// A dialog on the GTK window that reports what the window delivers: each drop
// becomes console lines (the count, then every path, or "ファイル以外:(TEXT)"
// for an item that is not a local file), timer ticks show as a
// status line in place, control 2 (button, Escape, Enter) ends it, and so does
// the close box from its second use on.
// At the end the console text is printed as UTF-8 with LF line ends.
#include <cstdio>

#include "app/dialog/window.h"
#include "support/probe_console.h"
#include "files/codepage.h"
#include "frame/tstring.h"

namespace {

using n_app::n_dialog::t_window;
using n_character::t_string;

constexpr std::uint32_t k_timer = 123;

t_string g_work;
t_string g_final_console;
std::uint32_t g_ticks = 0;
std::uint32_t g_destroys = 0;
std::uint32_t g_closes = 0;

void show(t_window* window, const char* text, bool finish) { n_probe::show(window, g_work, text, finish); }

void show_number_line(t_window* window, const char* before, std::uint32_t number, const char* after, bool finish) {
  n_probe::show_number_line(window, g_work, before, number, after, finish);
}

std::intptr_t procedure(t_window* window, std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
  switch (message) {
    case n_app::n_dialog::message_init:
      window->set_text(n_app::n_dialog::k_control_ok, "使用不可");
      window->set_text(n_app::n_dialog::k_control_close, "閉じる");
      window->start_timer(k_timer, 50);
      show(window, "プローブ開始", true);
      return 1;
    case n_app::n_dialog::message_timer:
      ++g_ticks;
      if (g_ticks % 10 == 0) show_number_line(window, "待機中 tick ", g_ticks, "", false);
      return 1;
    case n_app::n_dialog::message_drop:
      n_probe::show_drop(window, g_work, reinterpret_cast<n_app::n_dialog::t_drop*>(second));
      return 1;
    case n_app::n_dialog::message_command:
      n_probe::answer_command(window, g_work, first);
      return 1;
    case n_app::n_dialog::message_close:
      return n_probe::answer_close(window, g_work, g_closes);
    case n_app::n_dialog::message_destroy: {
      ++g_destroys;
      window->kill_timer(k_timer);
      g_final_console.assign(n_probe::read_console(window, g_work));
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

int main() {
  std::intptr_t result = n_app::n_dialog::run_modal_dialog(procedure);
  t_string shown;
  n_files::to_display_utf8_failed(shown, g_final_console.chars());
  for (const char* at = shown.text(); *at; ++at) {
    if (at[0] == '\r' && at[1] == '\n') continue;
    std::fputc(*at, stdout);
  }
  std::fprintf(stdout, "\n");
  std::fprintf(stderr, "window_probe: result %ld, %u ticks, %u destroy messages\n", static_cast<long>(result), g_ticks,
               g_destroys);
  if (result != 0) return 1;
  if (g_ticks == 0 || g_destroys != 1) return 3;
  return 0;
}
