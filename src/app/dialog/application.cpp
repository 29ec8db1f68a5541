// QTBapplication: the dialog procedure, its tick, the drop, the command line's
// document and the buttons.
#include "app/dialog/application.h"

#include "files/codepage.h"

namespace {

constexpr std::intptr_t k_true = 1;
constexpr std::intptr_t k_false = 0;

using n_messages::text;

// The open dialog's title and its two filters, in the language of every message.
n_app::n_dialog::t_document_choice document_choice() {
  return {text(n_messages::choose_document_title), text(n_messages::choose_books_filter), text(n_messages::choose_all_filter)};
}

}  // namespace

QTBapplication* g_application = nullptr;

QTBapplication::QTBapplication(n_app::n_dialog::t_drop* documents) : m_documents(documents) {
  g_application = this;
  m_dialog_result = n_app::n_dialog::run_modal_dialog(&dialog_procedure);
}

QTBapplication::~QTBapplication() {
  // A dialog that was never initialised did not take them.
  if (m_documents) m_documents->release();
}

// Stores the message in m_record, where the handlers find their window and arguments.
std::intptr_t QTBapplication::dialog_procedure(n_app::n_dialog::t_window* window, std::uint32_t message, std::uintptr_t first,
                                               std::intptr_t second) {
  QTBapplication* self = g_application;
  self->m_record.window = window;
  self->m_record.message = message;
  self->m_record.first = first;
  self->m_record.second = second;
  return self->handle_message();
}

std::intptr_t QTBapplication::handle_message() {
  switch (m_record.message) {
    case n_app::n_dialog::message_init:
      initialise();
      return k_true;
    case n_app::n_dialog::message_timer:
      tick();
      return k_true;
    case n_app::n_dialog::message_drop:
      compile_start(reinterpret_cast<n_app::n_dialog::t_drop*>(m_record.second));
      return k_true;
    case n_app::n_dialog::message_command: {
      std::uint32_t control = static_cast<std::uint32_t>(m_record.first & 0xFFFF);
      std::uint32_t notification = static_cast<std::uint32_t>((m_record.first >> 16) & 0xFFFF);
      if (notification != 0) return k_true;
      if (control == n_app::n_dialog::k_control_ok) {
        if (!m_compiling) recompile_request();
      } else if (control == n_app::n_dialog::k_control_open) {
        if (!m_compiling) choose_document();
      } else if (control == n_app::n_dialog::k_control_open_site) {
        if (!m_compiling) open_site();
      } else if (control == n_app::n_dialog::k_control_close) {
        if (!m_compiling) {
          if (m_record.window) m_record.window->end_dialog(0);
        } else {
          stop();
          QTBmessage(this, n_messages::compile_cancelled);
        }
      }
      return k_true;
    }
    case n_app::n_dialog::message_close:
      return m_compiling ? k_true : k_false;
    case n_app::n_dialog::message_destroy:
      if (m_record.window) m_record.window->kill_timer(k_timer);
      return k_true;
    default:
      return k_false;
  }
}

void QTBapplication::initialise() {
  n_app::n_dialog::t_window* window = m_record.window;
  m_window = window;
  m_ok = {window, n_app::n_dialog::k_control_ok};
  m_close = {window, n_app::n_dialog::k_control_close};
  m_open = {window, n_app::n_dialog::k_control_open};
  m_open_site = {window, n_app::n_dialog::k_control_open_site};
  m_console.attach(window);
  m_console.set_capacity(n_app::n_dialog::t_console::k_capacity);
  m_ok.set_text(text(n_messages::button_unavailable));
  m_close.set_text(text(n_messages::button_close));
  m_open.set_text(text(n_messages::button_open));
  m_open_site.set_text(text(n_messages::button_open_site));
  // Nothing to open until a compile has written its site.
  m_open_site.enable(false);
  m_in_tick = false;
  m_compiling = false;
  if (window) window->start_timer(k_timer, k_interval);
  // The command line's document, as a desktop that opens one with this program names it.
  if (n_app::n_dialog::t_drop* documents = m_documents) {
    m_documents = nullptr;
    compile_start(documents, true);
  }
}

void QTBapplication::tick() {
  if (!m_compiling || m_in_tick) return;
  m_in_tick = true;
  std::uint64_t begun = m_window ? m_window->clock_microseconds() : 0;
  bool ended = false;
  for (;;) {
    m_site_waiting = false;
    if (step_compile()) {
      ended = true;
      break;
    }
    if (m_site_waiting) break;
    // A thread that has just ended gets its verdict at the next tick.
    if (!compiler() || !compiler()->thread()) break;
    if (!m_window || m_window->clock_microseconds() - begun >= k_tick_budget) break;
  }
  show_pending_status();
  if (ended) {
    // Without an error the compile has written its site.
    bool wrote = compile_status() >= 0;
    stop();
    if (wrote) site_written();
  } else {
    // A compile that waits for its site is tried again at the idle pace.
    pace(m_site_waiting ? k_interval : n_app::n_dialog::k_timer_at_once);
  }
  m_in_tick = false;
}

void QTBapplication::pace(std::uint32_t interval) {
  // A timer already at this pace is left alone, so m_pace must match the interval last given to
  // start_timer.
  if (interval == m_pace || !m_window) return;
  m_pace = interval;
  m_window->start_timer(k_timer, interval);
}

// A yield that leaves returns control to tick(), which ends its loop on the flag. tick() clears
// the flag before resuming the compile, so the pause below is then skipped.
void QTBapplication::wait_for_site() {
  m_site_waiting = true;
  if (compiler()) compiler()->yield_now();
  // Still marked: the yield did not leave (the compile runs on this stack).
  if (m_site_waiting) QTBconsoleHost::wait_for_site();
}

// Only the last status line of a tick could be seen: the others are skipped.
void QTBapplication::show(const char* text, bool finished) {
  if (!finished && m_in_tick) {
    m_status_pending = true;
    return;
  }
  m_status_pending = false;
  m_console.show(text, finished);
}

void QTBapplication::show_pending_status() {
  if (!m_status_pending) return;
  m_status_pending = false;
  // Goes to the console directly: m_in_tick is still set here, and show() would only mark the line
  // pending again. The text is still in the line buffer, since a finished line would have cleared
  // the mark.
  m_console.show(line_buffer().chars(), false);
}

void QTBapplication::stop() {
  m_compiling = false;
  close_source();
  close_files();
  m_ok.set_text(text(n_messages::button_recompile));
  m_close.set_text(text(n_messages::button_close));
  m_open.enable(true);
  m_pace = k_interval;
  if (m_window) m_window->start_timer(k_timer, k_interval);
}

void QTBapplication::recompile_request() {
  const char* text = m_source_path.prefix_text(0);
  if (text && *text) {
    compile_start(nullptr);
  } else {
    QTBmessage(this, n_messages::compile_first);
  }
}

void QTBapplication::compile_opened() {
  m_ok.set_text(text(n_messages::button_unavailable));
  m_close.set_text(text(n_messages::button_stop));
  // Until it has written the site anew, there is none to open.
  m_open.enable(false);
  m_open_site.enable(false);
  m_site_url.assign("");
}

void QTBapplication::site_written() {
  site_address(m_site_url);
  if (m_site_url.length() > 0) m_open_site.enable(true);
}

void QTBapplication::open_site() {
  if (m_site_url.length() == 0 || !m_window) return;
  n_character::t_string reason;
  if (m_window->open_in_browser_failed(m_site_url.chars(), reason)) {
    // The console holds CP932; a reason without that form is shown as it came.
    n_character::t_string shown;
    bool unconverted = n_files::from_os_text_failed(shown, reason.text());
    QTBmessage(this, n_messages::site_not_opened_in_browser).arg(unconverted ? reason.text() : shown.text());
  }
}

void QTBapplication::choose_document() {
  if (!m_window) return;
  // The window's messages go on while the user chooses: a drop may start a
  // compile meanwhile, and then the chosen file is ignored as a drop would be.
  if (n_app::n_dialog::t_drop* chosen = m_window->choose_document(document_choice())) compile_start(chosen);
}

void QTBapplication::compile_start(n_app::n_dialog::t_drop* drop, bool first_only) {
  if (m_compiling) {
    if (drop) drop->release();
    return;
  }
  m_console.clear();
  if (drop) {
    std::uint32_t count = drop->count();
    if (count == 0 || (count > 1 && !first_only)) {
      drop->release();
      QTBmessage(this, n_messages::drop_one_file);
      return;
    }
    if (count > 1) QTBmessage(this, n_messages::first_document_only);
    QTBstrBuffer<k_buffer_size>& dropped = line_buffer();
    n_memory::memory_zero(dropped.chars(), k_buffer_size);
    drop->path(0, dropped.chars(), k_buffer_size);
    bool file = drop->is_file(0);
    drop->release();
    if (!file) {
      // Nothing that could be opened; the source path stays as it was.
      report_open_failure(dropped.chars());
      return;
    }
    set_source(dropped.chars());
  }
  if (begin_compile() == e_begin::refused) return;
  m_compiling = true;
  m_pace = n_app::n_dialog::k_timer_at_once;
  if (m_window) m_window->start_timer(k_timer, n_app::n_dialog::k_timer_at_once);
}
