// The window interface that the dialog logic talks to. The GTK window realises
// it for users; tests realise it in memory. All texts are CP932 bytes.
#pragma once

#include <cstdint>

#include "frame/tstring.h"

namespace n_app::n_dialog {

// Messages that a window delivers to its dialog.
enum e_message : std::uint32_t {
  message_init = 1,     // the window exists and is about to be shown
  message_timer = 2,    // first parameter: the timer identifier
  message_drop = 3,     // second parameter: a t_drop*, released by the dialog
  message_command = 4,  // first parameter: control id | notification << 16
  message_close = 5,    // the close box; an answer of 0 turns it into control 2's command
  message_destroy = 6,  // the window is going away
};

constexpr int k_control_ok = 1;
constexpr int k_control_close = 2;
constexpr int k_control_console = 1001;
constexpr int k_control_open = 1002;       // Open…: the system's dialog for choosing a document
constexpr int k_control_open_site = 1003;  // the written site in the browser

// A timer interval of 0: the timer is due again as soon as its previous
// message has returned and the window has handled the input and drawing
// pending by then (not a short period: nothing waits in between).
constexpr std::uint32_t k_timer_at_once = 0;

// Files dropped on the window at once.
class t_drop {
 public:
  virtual ~t_drop() = default;
  virtual std::uint32_t count() = 0;
  // Copies the CP932 path of file index into buffer (at most capacity - 1
  // bytes and a NUL); returns the length copied.
  virtual std::uint32_t path(std::uint32_t index, char* buffer, std::uint32_t capacity) = 0;
  // False when the item at index is not a local file; path then gives the
  // text that was dropped (a URI), which names nothing that can be opened.
  virtual bool is_file(std::uint32_t) { return true; }
  virtual void release() = 0;
};

// The texts of the system's dialog for choosing a document (CP932).
struct t_document_choice {
  const char* title;
  const char* documents;  // the filter of "*.yqtb"
  const char* all_files;  // the filter of every file
};

class t_window;

// Receives the window's messages; the answer is the dialog procedure's result.
using t_dialog_procedure = std::intptr_t (*)(t_window* window, std::uint32_t message, std::uintptr_t first,
                                             std::intptr_t second);

class t_window {
 public:
  virtual ~t_window() = default;

  virtual void set_text(int control, const char* text) = 0;
  // A disabled control takes no input and looks so; controls start enabled.
  virtual void enable(int control, bool enabled) = 0;

  // The console: CR LF separated lines, as an edit control holds them.
  // Copies at most capacity - 1 characters and a NUL; returns the length copied.
  virtual std::uint32_t console_text(char* buffer, std::uint32_t capacity) = 0;
  virtual void set_console_text(const char* text) = 0;
  virtual std::int32_t console_line_count() = 0;        // at least 1
  virtual std::int32_t console_line_start(std::int32_t line) = 0;  // -1 when out of range
  virtual void console_select(std::int32_t start, std::int32_t end) = 0;
  virtual void console_scroll_caret() = 0;

  virtual void end_dialog(std::intptr_t result) = 0;
  // Starts timer id, or gives the running one its new interval (k_timer_at_once
  // or milliseconds); it delivers message_timer until it is killed.
  virtual void start_timer(std::uint32_t id, std::uint32_t milliseconds) = 0;
  virtual void kill_timer(std::uint32_t id) = 0;
  // A monotonic clock in microseconds, finer than a millisecond.
  virtual std::uint64_t clock_microseconds() = 0;

  // Shows the system's dialog for choosing one document, modal to this
  // window, and answers the chosen file as a drop of one file (the dialog
  // releases it); null when the user cancelled. The window's messages go on
  // meanwhile.
  virtual t_drop* choose_document(const t_document_choice& texts) = 0;
  // Hands url (ASCII) to the desktop's default browser; true when it could
  // not be handed over, reason saying why (UTF-8).
  virtual bool open_in_browser_failed(const char* url, n_character::t_string& reason) = 0;
};

// Runs a modal dialog of the converter's layout until end_dialog and returns
// its result; negative when no window can be shown. Provided by the window
// realisation that the program links (GTK, or memory in tests).
std::intptr_t run_modal_dialog(t_dialog_procedure procedure);

// The documents named on the program's command line (argv[1] on), as a drop
// of their absolute paths as a drop from the desktop would give them; null
// when none is named. Provided by the program's window realisation.
t_drop* command_line_documents(int argc, char** argv);

}  // namespace n_app::n_dialog
