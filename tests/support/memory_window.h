// A window realised in memory, for tests of the dialog logic: it records what
// the dialog does to its controls and lets a test deliver the messages that a
// real window would deliver.
#pragma once

#include <cstdint>

#include "app/dialog/console_model.h"
#include "app/dialog/window.h"
#include "frame/list.h"
#include "frame/tstring.h"

namespace n_app::n_dialog {

// Files dropped at once. The test owns the object; release only marks it.
class t_memory_drop : public t_drop {
 public:
  t_memory_drop() = default;
  t_memory_drop(const t_memory_drop&) = delete;
  t_memory_drop& operator=(const t_memory_drop&) = delete;

  // Adds one CP932 path, or with file false the text of an item that is not
  // a local file; true when memory is exhausted.
  bool add_failed(const char* path, bool file = true);

  std::uint32_t count() override;
  std::uint32_t path(std::uint32_t index, char* buffer, std::uint32_t capacity) override;
  bool is_file(std::uint32_t index) override;
  void release() override;

  bool released() const { return m_released; }
  // Calls of release beyond the first, and reads after release.
  std::uint32_t misuses() const { return m_misuses; }

 private:
  struct l_item {
    n_character::t_string path;
    bool file;
  };
  const l_item* item(std::uint32_t index) const;

  n_frame::t_list2<l_item> m_items;
  bool m_released = false;
  std::uint32_t m_misuses = 0;
};

class t_memory_window : public t_window {
 public:
  static constexpr std::uint32_t k_timer_slots = 8;

  void set_text(int control, const char* text) override;
  void enable(int control, bool enabled) override;
  std::uint32_t console_text(char* buffer, std::uint32_t capacity) override;
  void set_console_text(const char* text) override;
  std::int32_t console_line_count() override;
  std::int32_t console_line_start(std::int32_t line) override;
  void console_select(std::int32_t start, std::int32_t end) override;
  void console_scroll_caret() override;
  void end_dialog(std::intptr_t result) override;
  void start_timer(std::uint32_t id, std::uint32_t milliseconds) override;
  void kill_timer(std::uint32_t id) override;
  // The system's monotonic clock, or the clock set by set_clock.
  std::uint64_t clock_microseconds() override;
  // The drop given by set_choice, once; null (cancelled) otherwise.
  t_drop* choose_document(const t_document_choice& texts) override;
  // Records url; fails with the reason given by fail_browser.
  bool open_in_browser_failed(const char* url, n_character::t_string& reason) override;

  // From now on the clock reads start, then start + step, start + 2 step and
  // so on: every reading moves it on by step (with 0 it stands still).
  void set_clock(std::uint64_t start, std::uint64_t step);

  // Text of control 1, 2, 1002, 1003, -1 (the label) or 1001 (the console); null for others.
  const char* control_text(int control) const;
  // Whether control 1002 or 1003 is enabled (every other control always is).
  bool enabled(int control) const;

  // The next choose_document answers chosen (the test owns it); without a
  // call it answers null, as a cancelled dialog does.
  void set_choice(t_drop* chosen) { m_chosen = chosen; }
  std::uint32_t choices() const { return m_choices; }
  // The title given to the last choose_document (CP932).
  const char* choice_title() const { return m_choice_title.text(); }
  // From now on open_in_browser_failed fails with reason (null: it succeeds).
  void fail_browser(const char* reason) { m_browser_failure = reason; }
  // The addresses handed to the browser, each followed by a line feed.
  const char* opened() const { return m_opened.text(); }
  const t_console_model& console() const { return m_console; }
  t_console_model& console() { return m_console; }
  // Line of the caret at the last console_scroll_caret; -1 before the first.
  std::int32_t scrolled_line() const { return m_scrolled_line; }
  std::uint32_t console_writes() const { return m_console_writes; }

  bool timer_running(std::uint32_t id) const;
  std::uint32_t timer_interval(std::uint32_t id) const;  // 0 when not running
  // Identifier of the running timer at slot (in order of starting); false past the last.
  bool found_running_timer(std::uint32_t slot, std::uint32_t& id) const;

  bool ended() const { return m_ended; }
  std::intptr_t result() const { return m_result; }
  std::uint32_t end_calls() const { return m_end_calls; }

 private:
  struct l_timer {
    std::uint32_t id;
    std::uint32_t interval;
    bool running;
  };

  // The texts of the dialog template until the dialog changes them.
  n_character::t_string m_ok_text{"\x8d\xc4\x83\x52\x83\x93\x83\x70\x83\x43\x83\x8b"};  // 再コンパイル
  n_character::t_string m_close_text{"\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b"};  // キャンセル
  n_character::t_string m_label_text{"\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57"};  // メッセージ
  n_character::t_string m_open_text{"\x8a\x4a\x82\xad\x81\x63"};  // 開く…
  n_character::t_string m_open_site_text{"\x83\x54\x83\x43\x83\x67\x82\xf0\x8a\x4a\x82\xad"};  // サイトを開く
  bool m_open_enabled = true;
  bool m_open_site_enabled = true;
  t_drop* m_chosen = nullptr;
  std::uint32_t m_choices = 0;
  n_character::t_string m_choice_title;
  const char* m_browser_failure = nullptr;
  n_character::t_string m_opened;
  t_console_model m_console;
  l_timer m_timers[k_timer_slots] = {};
  std::int32_t m_scrolled_line = -1;
  std::uint32_t m_console_writes = 0;
  bool m_ended = false;
  std::intptr_t m_result = 0;
  std::uint32_t m_end_calls = 0;
  bool m_clock_set = false;
  std::uint64_t m_clock = 0;
  std::uint64_t m_clock_step = 0;
};

// One modal run of a dialog procedure on a memory window. Every message goes
// through the procedure; once end_dialog has been called, the window is
// destroyed (message_destroy) when the message being handled returns, and
// later messages are refused.
class t_memory_dialog {
 public:
  explicit t_memory_dialog(t_dialog_procedure procedure) : m_procedure(procedure) {}
  t_memory_dialog(const t_memory_dialog&) = delete;
  t_memory_dialog& operator=(const t_memory_dialog&) = delete;
  ~t_memory_dialog();

  t_memory_window& window() { return m_window; }

  // The procedure's answer; 0 when the window is already destroyed.
  std::intptr_t send(std::uint32_t message, std::uintptr_t first = 0, std::intptr_t second = 0);
  std::intptr_t init() { return send(message_init); }
  std::intptr_t command(int control, std::uint32_t notification = 0);
  std::intptr_t drop(t_memory_drop& drop);
  // The close box: an answer of 0 becomes control 2's command, as the GTK window does.
  std::intptr_t close();
  // Delivers message_timer for every running timer, count rounds; returns the
  // number delivered (fewer when the dialog ends).
  std::uint32_t tick(std::uint32_t count = 1);
  // Ends a dialog the script left open: destroy is delivered and the result is -1.
  void abandon();

  bool destroyed() const { return m_destroyed; }
  bool abandoned() const { return m_abandoned; }
  std::uint32_t refused() const { return m_refused; }
  std::intptr_t result() const { return m_abandoned ? -1 : m_window.result(); }

 private:
  t_dialog_procedure m_procedure;
  t_memory_window m_window;
  std::uint32_t m_depth = 0;
  std::uint32_t m_refused = 0;
  bool m_opened = false;
  bool m_destroyed = false;
  bool m_abandoned = false;
};

// A test's part of a modal run: it receives the dialog after message_init and
// delivers whatever messages it wants.
using t_memory_script = void (*)(t_memory_dialog& dialog, void* context);

// Installs the script that run_memory_dialog plays; null plays nothing.
void set_memory_script(t_memory_script script, void* context);

// The memory realisation of the modal loop: message_init, the script, then
// destroy if the script did not end the dialog (result -1). Test links route
// run_modal_dialog here (tests/support/run_modal_dialog.cpp, kept out of
// the app library so that the program links the GTK loop instead).
std::intptr_t run_memory_dialog(t_dialog_procedure procedure);

}  // namespace n_app::n_dialog
