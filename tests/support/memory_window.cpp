// The memory window: controls, console, timers and drops held in memory for tests.
#include "support/memory_window.h"

#include <ctime>

namespace n_app::n_dialog {

// ---- t_memory_drop ---------------------------------------------------------

bool t_memory_drop::add_failed(const char* path, bool file) {
  l_item* slot = m_items.append_new();
  if (!slot) return true;
  slot->path.assign(path);
  slot->file = file;
  // An assignment that ran out of memory shows only as a length that differs from the source's, so
  // the lengths are compared.
  return slot->path.length() != n_character::text_len(path);
}

const t_memory_drop::l_item* t_memory_drop::item(std::uint32_t index) const {
  auto* node = m_items.head();
  // An index past the end leaves node null: with two items, index 2 steps twice and runs off the
  // list.
  for (std::uint32_t i = 0; node && i < index; ++i) node = node->next;
  return node ? &node->value : nullptr;
}

std::uint32_t t_memory_drop::count() {
  if (m_released) {
    ++m_misuses;
    return 0;
  }
  return m_items.node_count();
}

std::uint32_t t_memory_drop::path(std::uint32_t index, char* buffer, std::uint32_t capacity) {
  if (m_released) ++m_misuses;
  if (!buffer || capacity == 0) return 0;
  // Terminated before the later early returns, so a caller that ignores a result of 0 reads an
  // empty string, not stale bytes.
  buffer[0] = 0;
  if (m_released) return 0;
  const l_item* found = item(index);
  if (!found) return 0;
  return static_cast<std::uint32_t>(n_character::text_copy(buffer, capacity, found->path.chars(), found->path.length()));
}

bool t_memory_drop::is_file(std::uint32_t index) {
  if (m_released) ++m_misuses;
  const l_item* found = m_released ? nullptr : item(index);
  return found && found->file;
}

void t_memory_drop::release() {
  // The items stay in the list; the flag alone makes later reads answer 0 or false and count as
  // misuses.
  if (m_released) ++m_misuses;
  m_released = true;
}

// ---- t_memory_window -------------------------------------------------------

void t_memory_window::set_text(int control, const char* text) {
  switch (control) {
    case k_control_ok: m_ok_text.assign(text); break;
    case k_control_close: m_close_text.assign(text); break;
    case -1: m_label_text.assign(text); break;
    case k_control_open: m_open_text.assign(text); break;
    case k_control_open_site: m_open_site_text.assign(text); break;
    case k_control_console: set_console_text(text); break;
    default: break;
  }
}

void t_memory_window::enable(int control, bool enabled) {
  if (control == k_control_open) m_open_enabled = enabled;
  if (control == k_control_open_site) m_open_site_enabled = enabled;
}

bool t_memory_window::enabled(int control) const {
  if (control == k_control_open) return m_open_enabled;
  if (control == k_control_open_site) return m_open_site_enabled;
  return true;
}

t_drop* t_memory_window::choose_document(const t_document_choice& texts) {
  ++m_choices;
  m_choice_title.assign(texts.title);
  t_drop* chosen = m_chosen;
  m_chosen = nullptr;
  return chosen;
}

bool t_memory_window::open_in_browser_failed(const char* url, n_character::t_string& reason) {
  m_opened.append(url);
  m_opened.append("\n");
  if (!m_browser_failure) return false;
  reason.assign(m_browser_failure);
  return true;
}

const char* t_memory_window::control_text(int control) const {
  const n_character::t_string* text = nullptr;
  switch (control) {
    case k_control_ok: text = &m_ok_text; break;
    case k_control_close: text = &m_close_text; break;
    case -1: text = &m_label_text; break;
    case k_control_open: text = &m_open_text; break;
    case k_control_open_site: text = &m_open_site_text; break;
    case k_control_console: return m_console.chars();
    default: return nullptr;
  }
  return text->text();
}

std::uint32_t t_memory_window::console_text(char* buffer, std::uint32_t capacity) {
  return m_console.text(buffer, capacity);
}

void t_memory_window::set_console_text(const char* text) {
  m_console.set_text_failed(text);
  ++m_console_writes;
}

std::int32_t t_memory_window::console_line_count() { return m_console.line_count(); }

std::int32_t t_memory_window::console_line_start(std::int32_t line) { return m_console.line_start(line); }

void t_memory_window::console_select(std::int32_t start, std::int32_t end) { m_console.select(start, end); }

void t_memory_window::console_scroll_caret() { m_scrolled_line = m_console.caret_line(); }

void t_memory_window::end_dialog(std::intptr_t result) {
  ++m_end_calls;
  // The first result stands: end_dialog(1) followed by end_dialog(2) leaves result 1 and end_calls
  // 2.
  if (m_ended) return;
  m_ended = true;
  m_result = result;
}

void t_memory_window::start_timer(std::uint32_t id, std::uint32_t milliseconds) {
  // The whole table is searched before a free slot is taken, because the same id may run behind a
  // gap. With ids 1 and 2 in slots 0 and 1, killing 1 and restarting 2 must change slot 1, not add
  // a second timer 2 in slot 0.
  l_timer* free_slot = nullptr;
  for (l_timer& timer : m_timers) {
    if (timer.running && timer.id == id) {
      timer.interval = milliseconds;
      return;
    }
    if (!timer.running && !free_slot) free_slot = &timer;
  }
  // With all eight slots running, a new id is not started, and timer_running(id) stays false.
  if (free_slot) *free_slot = l_timer{id, milliseconds, true};
}

void t_memory_window::kill_timer(std::uint32_t id) {
  for (l_timer& timer : m_timers) {
    if (timer.running && timer.id == id) timer.running = false;
  }
}

std::uint64_t t_memory_window::clock_microseconds() {
  if (m_clock_set) {
    // The reading is taken before the step: start 100 and step 5 give 100, 105, 110.
    std::uint64_t now = m_clock;
    m_clock += m_clock_step;
    return now;
  }
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are widened to 64 bits before multiplying; 2 s and 3500 ns give 2000003, the rest of a
  // microsecond being cut off.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

void t_memory_window::set_clock(std::uint64_t start, std::uint64_t step) {
  m_clock_set = true;
  m_clock = start;
  m_clock_step = step;
}

bool t_memory_window::timer_running(std::uint32_t id) const {
  for (const l_timer& timer : m_timers) {
    if (timer.running && timer.id == id) return true;
  }
  return false;
}

std::uint32_t t_memory_window::timer_interval(std::uint32_t id) const {
  for (const l_timer& timer : m_timers) {
    if (timer.running && timer.id == id) return timer.interval;
  }
  return 0;
}

bool t_memory_window::found_running_timer(std::uint32_t slot, std::uint32_t& id) const {
  // The bound is tested first because it guards the array access; id is left untouched on false.
  if (slot >= k_timer_slots || !m_timers[slot].running) return false;
  id = m_timers[slot].id;
  return true;
}

// ---- t_memory_dialog -------------------------------------------------------

t_memory_dialog::~t_memory_dialog() {
  // A dialog that never received a message gets no destroy either.
  if (m_opened && !m_destroyed) abandon();
}

std::intptr_t t_memory_dialog::send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
  if (m_destroyed) {
    ++m_refused;
    return 0;
  }
  m_opened = true;
  // The procedure may cause further sends while it runs. The depth lets only the outermost one
  // destroy the window, so no outer handler returns into a destroyed dialog.
  ++m_depth;
  std::intptr_t answer = m_procedure(&m_window, message, first, second);
  --m_depth;
  if (message == message_destroy) {
    m_destroyed = true;
  } else if (m_depth == 0 && m_window.ended()) {
    // This nested send takes the branch above, so it cannot repeat itself; the caller still gets
    // the answer to its own message.
    send(message_destroy);
  }
  return answer;
}

std::intptr_t t_memory_dialog::command(int control, std::uint32_t notification) {
  // The control sits in the low 16 bits and the notification above them: control 2 with
  // notification 1 gives 0x10002.
  std::uintptr_t first = static_cast<std::uint32_t>(control) & 0xffffu;
  return send(message_command, first | static_cast<std::uintptr_t>(notification) << 16, 0);
}

std::intptr_t t_memory_dialog::drop(t_memory_drop& drop) {
  // Converted to the base class first, so that the integer holds the address of the t_drop part,
  // which a receiver can cast back to t_drop*.
  return send(message_drop, 0, reinterpret_cast<std::intptr_t>(static_cast<t_drop*>(&drop)));
}

std::intptr_t t_memory_dialog::close() {
  std::intptr_t answer = send(message_close);
  // If message_close already ended the dialog, a command would only be counted as refused.
  if (answer == 0 && !m_destroyed) command(k_control_close);
  return answer;
}

std::uint32_t t_memory_dialog::tick(std::uint32_t count) {
  std::uint32_t delivered = 0;
  for (std::uint32_t round = 0; round < count; ++round) {
    for (std::uint32_t slot = 0; slot < t_memory_window::k_timer_slots; ++slot) {
      // Tested before every slot, since the handler of the previous timer may have ended the
      // dialog.
      if (m_destroyed) return delivered;
      std::uint32_t id = 0;
      // Slots are looked up at delivery: a timer killed by an earlier handler in the round is
      // skipped, and one started in a later slot still fires in it.
      if (!m_window.found_running_timer(slot, id)) continue;
      send(message_timer, id, 0);
      ++delivered;
    }
  }
  return delivered;
}

void t_memory_dialog::abandon() {
  if (m_destroyed) return;
  // Set before the destroy message, so result() is -1 even if the procedure calls end_dialog while
  // handling it.
  m_abandoned = true;
  send(message_destroy);
}

// ---- the modal loop in memory ---------------------------------------------

namespace {
t_memory_script g_memory_script = nullptr;
void* g_memory_context = nullptr;
}  // namespace

void set_memory_script(t_memory_script script, void* context) {
  // The script stays installed for later runs until it is replaced, so context must remain valid
  // as long.
  g_memory_script = script;
  g_memory_context = context;
}

std::intptr_t run_memory_dialog(t_dialog_procedure procedure) {
  t_memory_dialog dialog(procedure);
  dialog.init();
  // The procedure may end the dialog during message_init, in which case the script does not run.
  if (g_memory_script && !dialog.destroyed()) g_memory_script(dialog, g_memory_context);
  // Does nothing once the dialog is destroyed, so a result given to end_dialog survives.
  dialog.abandon();
  return dialog.result();
}

}  // namespace n_app::n_dialog
