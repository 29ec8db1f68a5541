// The converter dialog on Win32: template 101 of the program's resources run
// by DialogBoxParamW, the edit control as the console, files dropped through
// WM_DROPFILES, the common open dialog, Ctrl+O through the dialog loop's
// message filter, and SetTimer as the timer, with its "at once" interval as a
// posted message that waits for pending input.
#include <windows.h>
// After windows.h, which they build on.
#include <commdlg.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <new>

#include "app/dialog/file_list.h"
#include "app/dialog/window.h"
#include "frame/allocator.h"
#include "frame/tstring.h"
#include "frame/win32/wide.h"
#include "messages/catalogue.h"
#include "system/process.h"
#include "ui/win32/console_map.h"
#include "ui/win32/display_text.h"

namespace n_ui_win32 {

namespace {

using n_character::t_string;

constexpr int k_template = 101;
// The program's icon (its resources, cmake/windows_resources.cmake); a program without one shows the system's.
constexpr int k_icon = 1;
// A tick of a timer whose interval is "at once"; wParam is its identifier.
constexpr UINT k_message_tick = WM_APP + 1;

// Files dropped at once; release finishes the drop and destroys the object.
class t_win32_drop : public n_app::n_dialog::t_drop {
 public:
  static t_win32_drop* create(HDROP drop) {
    void* block = n_memory::t_allocator::allocate(sizeof(t_win32_drop));
    return block ? ::new (block) t_win32_drop(drop) : nullptr;
  }

  std::uint32_t count() override { return DragQueryFileW(m_drop, 0xFFFFFFFF, nullptr, 0); }

  std::uint32_t path(std::uint32_t index, char* buffer, std::uint32_t capacity) override {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    UINT length = DragQueryFileW(m_drop, index, nullptr, 0);
    n_frame::t_wide name;
    wchar_t* at = length ? name.reserve(length) : nullptr;
    if (!at || DragQueryFileW(m_drop, index, at, length + 1) != length) return 0;
    t_string text;
    if (dropped_name_failed(text, at)) return 0;
    return static_cast<std::uint32_t>(n_character::text_copy(buffer, capacity, text.chars(), text.length()));
  }

  void release() override {
    DragFinish(m_drop);
    this->~t_win32_drop();
    n_memory::t_allocator::release(this);
  }

 private:
  explicit t_win32_drop(HDROP drop) : m_drop(drop) {}
  HDROP m_drop;
};

// The file a window test names in variable; null when it names none, and in
// a build without tests (YQTB_WINDOW_TEST_HOOKS unset), whose window writes no such file.
const wchar_t* test_hook_path(const wchar_t* variable) {
#ifdef YQTB_WINDOW_TEST_HOOKS
  const wchar_t* path = _wgetenv(variable);
  return path && *path ? path : nullptr;
#else
  (void)variable;
  return nullptr;
#endif
}

class t_win32_window : public n_app::n_dialog::t_window {
 public:
  explicit t_win32_window(n_app::n_dialog::t_dialog_procedure procedure);
  t_win32_window(const t_win32_window&) = delete;
  t_win32_window& operator=(const t_win32_window&) = delete;

  std::intptr_t run();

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
  std::uint64_t clock_microseconds() override;
  n_app::n_dialog::t_drop* choose_document(const n_app::n_dialog::t_document_choice& texts) override;
  bool open_in_browser_failed(const char* url, t_string& reason) override {
    return n_system::open_in_browser_failed(url, reason);
  }

 private:
  static constexpr int k_timer_slots = 8;
  struct l_timer {
    std::uint32_t id;
    bool used;
    bool running;
    bool at_once;
    bool posted;  // a k_message_tick of this timer is in the queue
  };

  static INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM first, LPARAM second);
  static LRESULT CALLBACK console_procedure(HWND console, UINT message, WPARAM first, LPARAM second);
  static LRESULT CALLBACK message_filter(int code, WPARAM first, LPARAM second);
  INT_PTR handle(UINT message, WPARAM first, LPARAM);
  INT_PTR initialise();
  void set_icons();
  void fit_label();
  std::intptr_t deliver(std::uint32_t message, std::uintptr_t first, std::intptr_t second);
  l_timer* timer(std::uint32_t id, bool make);
  void timer_due(std::uint32_t id, bool posted);
  void post_tick(l_timer& slot);
  void drop(HDROP drop);
  void write_echoes();
  void append_display(t_string& out);

  n_app::n_dialog::t_dialog_procedure m_procedure;
  HWND m_dialog = nullptr;
  HWND m_console = nullptr;
  WNDPROC m_edit_procedure = nullptr;
  t_console_map m_map;
  l_timer m_timers[k_timer_slots] = {};
  LARGE_INTEGER m_frequency{};
  bool m_ended = false;
  bool m_destroying = false;
  int m_depth = 0;  // messages being delivered, one inside another
  HHOOK m_filter = nullptr;  // sees the dialog loop's messages, for Ctrl+O
  // Test hooks: files that receive what the controls show after each message.
  const wchar_t* m_console_echo = nullptr;
  const wchar_t* m_controls_echo = nullptr;
  bool m_console_changed = false;
  bool m_controls_changed = false;
};

t_win32_window::t_win32_window(n_app::n_dialog::t_dialog_procedure procedure) : m_procedure(procedure) {
  QueryPerformanceFrequency(&m_frequency);
  m_console_echo = test_hook_path(L"YQTB_CONSOLE_FILE");
  m_controls_echo = test_hook_path(L"YQTB_CONTROLS_FILE");
}

// The window whose dialog loop the message filter serves: one per thread.
t_win32_window* g_filtered = nullptr;

std::intptr_t t_win32_window::run() {
  // A dialog box's loop has no accelerators: its messages pass the thread's
  // message filter first, which turns Ctrl+O into Open's command.
  g_filtered = this;
  m_filter = SetWindowsHookExW(WH_MSGFILTER, message_filter, nullptr, GetCurrentThreadId());
  // No owner: the dialog is a top-level window of the desktop.
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(k_template), nullptr, dialog_procedure,
                                   reinterpret_cast<LPARAM>(this));
  if (m_filter) UnhookWindowsHookEx(m_filter);
  m_filter = nullptr;
  g_filtered = nullptr;
  return result;
}

// Ctrl+O (without Shift or Alt) on the dialog or one of its controls, not on
// the open dialog that it shows, becomes control 1002's command, posted so
// that it comes after the key.
LRESULT CALLBACK t_win32_window::message_filter(int code, WPARAM first, LPARAM second) {
  t_win32_window* self = g_filtered;
  const MSG* message = reinterpret_cast<const MSG*>(second);
  if (self && code == MSGF_DIALOGBOX && message && message->message == WM_KEYDOWN && message->wParam == 'O' &&
      self->m_dialog && (message->hwnd == self->m_dialog || IsChild(self->m_dialog, message->hwnd)) &&
      GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0) {
    PostMessageW(self->m_dialog, WM_COMMAND, MAKEWPARAM(n_app::n_dialog::k_control_open, BN_CLICKED), 0);
    return TRUE;
  }
  return CallNextHookEx(self ? self->m_filter : nullptr, code, first, second);
}

INT_PTR CALLBACK t_win32_window::dialog_procedure(HWND dialog, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<t_win32_window*>(second);
    SetWindowLongPtrW(dialog, DWLP_USER, second);
    self->m_dialog = dialog;
    return self->initialise();
  }
  auto* self = reinterpret_cast<t_win32_window*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return self ? self->handle(message, first, second) : FALSE;
}

// Escape in the console acts on control 2 as it does everywhere else in the
// dialog: a multi-line edit control would keep the key and close the dialog.
LRESULT CALLBACK t_win32_window::console_procedure(HWND console, UINT message, WPARAM first, LPARAM second) {
  auto* self = reinterpret_cast<t_win32_window*>(GetWindowLongPtrW(console, GWLP_USERDATA));
  LRESULT result = CallWindowProcW(self->m_edit_procedure, console, message, first, second);
  if (message == WM_GETDLGCODE && first == VK_ESCAPE) result &= ~(DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
  return result;
}

INT_PTR t_win32_window::initialise() {
  m_console = GetDlgItem(m_dialog, n_app::n_dialog::k_control_console);
  if (m_console) {
    // The console holds what the dialog gives it, not the edit control's 32 K.
    SendMessageW(m_console, EM_SETLIMITTEXT, 0, 0);
    SetWindowLongPtrW(m_console, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_edit_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_console, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(console_procedure)));
  }
  t_console_map::t_change change;
  m_map.update_failed("", change);
  set_icons();
  fit_label();
  m_console_changed = m_controls_changed = true;
  // TRUE: the system gives the focus to the first tab stop, control 2.
  INT_PTR result = deliver(n_app::n_dialog::message_init, 0, 0) ? TRUE : FALSE;
  // The dialog box would show itself once its queue is empty, which the
  // ticks of a compile started here (the command line's document) keep it
  // from being until the compile ends.
  if (!m_ended) ShowWindow(m_dialog, SW_SHOW);
  return result;
}

// A dialog has no icon of its class: the title bar and the task bar show the
// program's only when the window is given it, at the sizes the system uses.
void t_win32_window::set_icons() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  const struct {
    WPARAM kind;
    int width, height;
  } sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
  for (const auto& size : sizes) {
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(k_icon), IMAGE_ICON, GetSystemMetrics(size.width),
                             GetSystemMetrics(size.height), LR_DEFAULTCOLOR | LR_SHARED);
    if (icon) SendMessageW(m_dialog, WM_SETICON, size.kind, reinterpret_cast<LPARAM>(icon));
  }
}

// The label keeps its place; when the dialog font needs more room for its
// text than the template gives, it grows to the text's extent.
void t_win32_window::fit_label() {
  HWND label = FindWindowExW(m_dialog, nullptr, L"Static", nullptr);
  if (!label) return;
  // The template's label is Japanese; it shows in the language of every message.
  const char* wanted = n_messages::text(n_messages::dialog_messages_label);
  n_frame::t_wide shown;
  if (!display_wide_failed(shown, wanted, static_cast<std::uint32_t>(n_character::text_len(wanted)))) {
    SetWindowTextW(label, shown.chars());
  }
  wchar_t text[64];
  int length = GetWindowTextW(label, text, 64);
  HDC dc = GetDC(label);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE extent{};
  BOOL measured = GetTextExtentPoint32W(dc, text, length, &extent);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  RECT room;
  if (!measured || !GetClientRect(label, &room)) return;
  if (extent.cx <= room.right && extent.cy <= room.bottom) return;
  SetWindowPos(label, nullptr, 0, 0, extent.cx > room.right ? extent.cx : room.right,
               extent.cy > room.bottom ? extent.cy : room.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR t_win32_window::handle(UINT message, WPARAM first, LPARAM) {
  switch (message) {
    case WM_TIMER:
      timer_due(static_cast<std::uint32_t>(first), false);
      return TRUE;
    case k_message_tick:
      timer_due(static_cast<std::uint32_t>(first), true);
      return TRUE;
    case WM_DROPFILES:
      drop(reinterpret_cast<HDROP>(first));
      return TRUE;
    case WM_COMMAND:
      // Control id in the low word, notification in the high word.
      return deliver(n_app::n_dialog::message_command, static_cast<std::uint32_t>(first), 0) ? TRUE : FALSE;
    case WM_CLOSE:
      // FALSE: the dialog manager turns the close into control 2's command.
      return deliver(n_app::n_dialog::message_close, 0, 0) ? TRUE : FALSE;
    case WM_DESTROY: {
      m_destroying = true;
      INT_PTR result = deliver(n_app::n_dialog::message_destroy, 0, 0) ? TRUE : FALSE;
      for (l_timer& slot : m_timers) {
        if (slot.used && slot.running) KillTimer(m_dialog, slot.id);
        slot.running = false;
      }
      if (m_console && m_edit_procedure)
        SetWindowLongPtrW(m_console, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_edit_procedure));
      return result;
    }
    default:
      return FALSE;
  }
}

std::intptr_t t_win32_window::deliver(std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
  // After end_dialog the window takes no more input; only its destruction is told.
  if (m_ended && message != n_app::n_dialog::message_destroy) return 0;
  if (message == n_app::n_dialog::message_destroy && !m_destroying) return 0;
  ++m_depth;
  std::intptr_t result = m_procedure(this, message, first, second);
  // Not inside another message (the console's notifications come while the
  // dialog changes it): the files show the controls as a whole message left them.
  if (--m_depth == 0) write_echoes();
  return result;
}

void t_win32_window::drop(HDROP handle) {
  t_win32_drop* files = m_ended ? nullptr : t_win32_drop::create(handle);
  if (!files) {
    DragFinish(handle);
    return;
  }
  deliver(n_app::n_dialog::message_drop, 0, reinterpret_cast<std::intptr_t>(static_cast<n_app::n_dialog::t_drop*>(files)));
}

void t_win32_window::set_text(int control, const char* text) {
  if (control == n_app::n_dialog::k_control_console) {
    set_console_text(text);
    return;
  }
  n_frame::t_wide shown;
  if (display_wide_failed(shown, text, text ? static_cast<std::uint32_t>(n_character::text_len(text)) : 0)) return;
  SetDlgItemTextW(m_dialog, control, shown.chars());
  m_controls_changed = true;
}

void t_win32_window::enable(int control, bool enabled) {
  HWND window = GetDlgItem(m_dialog, control);
  if (!window) return;
  // A disabled control keeps no focus: the keys go on to the default button.
  if (!enabled && GetFocus() == window) {
    SendMessageW(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(m_dialog, n_app::n_dialog::k_control_close)),
                 TRUE);
  }
  EnableWindow(window, enabled ? TRUE : FALSE);
  m_controls_changed = true;
}

namespace {

// Appends count units of text (NULs included) to the filter at *at, keeping
// the last unit for the list's final NUL; false when it does not fit.
bool put_units(wchar_t* filter, std::uint32_t capacity, std::uint32_t& at, const wchar_t* text, std::uint32_t count) {
  if (at + count >= capacity) return false;
  for (std::uint32_t i = 0; i < count; ++i) filter[at++] = text[i];
  return true;
}

// One entry of the open dialog's filter list: "NAME (PATTERN)", NUL, PATTERN, NUL.
bool put_filter(wchar_t* filter, std::uint32_t capacity, std::uint32_t& at, const char* name, const wchar_t* pattern) {
  n_frame::t_wide shown;
  if (display_wide_failed(shown, name, name ? static_cast<std::uint32_t>(n_character::text_len(name)) : 0)) return false;
  std::uint32_t pattern_length = static_cast<std::uint32_t>(lstrlenW(pattern));
  return put_units(filter, capacity, at, shown.chars(), shown.length()) && put_units(filter, capacity, at, L" (", 2) &&
         put_units(filter, capacity, at, pattern, pattern_length) && put_units(filter, capacity, at, L")", 2) &&
         put_units(filter, capacity, at, pattern, pattern_length + 1);
}

}  // namespace

// The system's open dialog, owned by the dialog (which it disables meanwhile;
// the dialog's timer goes on). The working folder stays as it was.
n_app::n_dialog::t_drop* t_win32_window::choose_document(const n_app::n_dialog::t_document_choice& texts) {
  if (!m_dialog || m_ended) return nullptr;
  constexpr std::uint32_t k_filter_units = 512;
  wchar_t filter[k_filter_units];
  std::uint32_t at = 0;
  if (!put_filter(filter, k_filter_units, at, texts.documents, L"*.yqtb") ||
      !put_filter(filter, k_filter_units, at, texts.all_files, L"*.*"))
    return nullptr;
  filter[at] = 0;
  n_frame::t_wide title;
  if (display_wide_failed(title, texts.title, static_cast<std::uint32_t>(n_character::text_len(texts.title)))) return nullptr;
  // Room for the longest name the system takes.
  constexpr std::uint32_t k_name_units = 32768;
  n_frame::t_wide name;
  wchar_t* buffer = name.reserve(k_name_units);
  if (!buffer) return nullptr;
  buffer[0] = 0;
  OPENFILENAMEW choice{};
  choice.lStructSize = sizeof choice;
  choice.hwndOwner = m_dialog;
  choice.lpstrFilter = filter;
  choice.nFilterIndex = 1;
  choice.lpstrFile = buffer;
  choice.nMaxFile = k_name_units;
  choice.lpstrTitle = title.chars();
  choice.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  BOOL chosen = GetOpenFileNameW(&choice);
  if (!chosen || m_ended) return nullptr;
  n_app::n_dialog::t_file_list* list = n_app::n_dialog::t_file_list::create();
  t_string text;
  if (list && (dropped_name_failed(text, buffer) || list->add_failed(text, true))) {
    list->release();
    return nullptr;
  }
  return list;
}

// The control is changed from the first character that shows differently:
// a status line rewrites the end of the last line, not the whole console.
void t_win32_window::set_console_text(const char* text) {
  t_console_map::t_change change;
  if (!m_console || m_map.update_failed(text, change) || !change.changed) return;
  const char* now = m_map.chars();
  n_frame::t_wide tail;
  if (display_wide_failed(tail, now + change.byte, m_map.length() - change.byte, change.byte ? now[change.byte - 1] : 0)) {
    // Without memory for the new part the console is shown anew next time.
    m_map.forget();
    SetWindowTextW(m_console, L"");
    m_console_changed = true;
    return;
  }
  if (change.unit == 0) {
    SetWindowTextW(m_console, tail.chars());
  } else {
    SendMessageW(m_console, EM_SETSEL, change.unit, -1);
    SendMessageW(m_console, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(tail.chars()));
  }
  // A new text leaves the caret at its start, as setting the whole text does.
  SendMessageW(m_console, EM_SETSEL, 0, 0);
  m_console_changed = m_controls_changed = true;
}

std::uint32_t t_win32_window::console_text(char* buffer, std::uint32_t capacity) {
  if (!buffer || capacity == 0) return 0;
  // The CP932 text the control shows: its UTF-16 form cannot give back bytes
  // that show as U+FFFD.
  return static_cast<std::uint32_t>(n_character::text_copy(buffer, capacity, m_map.chars(), m_map.length()));
}

std::int32_t t_win32_window::console_line_count() {
  return m_console ? static_cast<std::int32_t>(SendMessageW(m_console, EM_GETLINECOUNT, 0, 0)) : 1;
}

std::int32_t t_win32_window::console_line_start(std::int32_t line) {
  // A negative line would ask for the caret's line.
  if (!m_console || line < 0) return -1;
  LRESULT unit = SendMessageW(m_console, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  return unit < 0 ? -1 : m_map.byte_of_unit(static_cast<std::int32_t>(unit));
}

void t_win32_window::console_select(std::int32_t start, std::int32_t end) {
  if (!m_console) return;
  WPARAM from = start < 0 ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(m_map.unit_of_byte(start));
  LPARAM to = end < 0 ? -1 : m_map.unit_of_byte(end);
  SendMessageW(m_console, EM_SETSEL, from, to);
  m_controls_changed = true;
}

void t_win32_window::console_scroll_caret() {
  if (m_console) SendMessageW(m_console, EM_SCROLLCARET, 0, 0);
}

void t_win32_window::end_dialog(std::intptr_t result) {
  if (m_ended) return;
  m_ended = true;
  EndDialog(m_dialog, result);
}

t_win32_window::l_timer* t_win32_window::timer(std::uint32_t id, bool make) {
  l_timer* free = nullptr;
  for (l_timer& slot : m_timers) {
    if (slot.used && slot.id == id) return &slot;
    if (!slot.used && !free) free = &slot;
  }
  if (!make || !free) return nullptr;
  *free = l_timer{id, true, false, false, false};
  return free;
}

// At once: a posted message, which comes before the queue's input, plus
// SetTimer at its shortest interval, whose messages come only after the
// input. A posted tick finds pending input and leaves the next tick to the
// timer; otherwise it draws what is pending and runs.
void t_win32_window::start_timer(std::uint32_t id, std::uint32_t milliseconds) {
  l_timer* slot = timer(id, true);
  if (!slot || !m_dialog) return;
  slot->running = true;
  slot->at_once = milliseconds == n_app::n_dialog::k_timer_at_once;
  SetTimer(m_dialog, id, slot->at_once ? USER_TIMER_MINIMUM : milliseconds, nullptr);
  if (slot->at_once) post_tick(*slot);
}

void t_win32_window::kill_timer(std::uint32_t id) {
  l_timer* slot = timer(id, false);
  if (!slot || !slot->running) return;
  KillTimer(m_dialog, id);
  slot->running = false;
  slot->at_once = false;
}

void t_win32_window::post_tick(l_timer& slot) {
  if (slot.posted) return;
  slot.posted = PostMessageW(m_dialog, k_message_tick, slot.id, 0) != FALSE;
}

void t_win32_window::timer_due(std::uint32_t id, bool posted) {
  l_timer* slot = timer(id, false);
  if (!slot) return;
  if (posted) {
    slot->posted = false;
    if (!slot->running || !slot->at_once) return;
    // Asked of every kind, so that Wine also takes in the window system's
    // other events (a close box, a drop) before the tick, not only input.
    if ((HIWORD(GetQueueStatus(QS_ALLINPUT)) & QS_INPUT) != 0) return;
    RedrawWindow(m_dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  if (!slot->running) return;
  deliver(n_app::n_dialog::message_timer, id, 0);
  // The dialog may have killed the timer or given it another interval.
  if (slot->running && slot->at_once) post_tick(*slot);
}

std::uint64_t t_win32_window::clock_microseconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  if (m_frequency.QuadPart <= 0) return static_cast<std::uint64_t>(GetTickCount64()) * 1000;
  std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
  std::uint64_t frequency = static_cast<std::uint64_t>(m_frequency.QuadPart);
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// ---- test hooks --------------------------------------------------------

// Writes bytes whole to path: into a file beside it, then renamed over it.
void write_whole(const wchar_t* path, const char* bytes, std::uint32_t length) {
  n_frame::t_wide part;
  if (part.append_failed(path) || part.append_failed(L".part")) return;
  FILE* file = _wfopen(part.chars(), L"wb");
  if (!file) return;
  bool written = std::fwrite(bytes, 1, length, file) == length;
  if (std::fclose(file) != 0 || !written) return;
  MoveFileExW(part.chars(), path, MOVEFILE_REPLACE_EXISTING);
}

// A control's text as UTF-8 with LF line ends, appended to out.
void append_text(t_string& out, HWND window) {
  int length = window ? GetWindowTextLengthW(window) : 0;
  n_frame::t_wide text;
  wchar_t* at = text.reserve(static_cast<std::uint32_t>(length > 0 ? length : 0));
  if (!at) return;
  if (length > 0) GetWindowTextW(window, at, length + 1);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.chars(), -1, nullptr, 0, nullptr, nullptr);
  t_string utf8;
  char* kept = bytes > 0 ? utf8.reserve(static_cast<std::uint32_t>(bytes), false) : nullptr;
  if (!kept || WideCharToMultiByte(CP_UTF8, 0, text.chars(), -1, kept, bytes, nullptr, nullptr) != bytes) return;
  char* to = kept;
  for (const char* from = kept; *from; ++from) {
    if (from[0] == '\r' && from[1] == '\n') continue;
    *to++ = *from;
  }
  *to = 0;
  out.append(kept);
}

// "NAME ID X Y W H" of a rectangle, appended to out.
void append_place(t_string& out, const char* name, int id, const RECT& place) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %d %ld %ld %ld %ld\n", name, id, static_cast<long>(place.left),
                static_cast<long>(place.top), static_cast<long>(place.right - place.left),
                static_cast<long>(place.bottom - place.top));
  out.append(line);
}

// The width of an icon's picture in pixels; 0 for none.
long icon_width(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP picture{};
  long width = GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof picture, &picture) ? picture.bmWidth : 0;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return width;
}

// What the system made of the manifest and the icon: "client 0 X Y W H" (the
// dialog's client area on the screen), "dpi N", "awareness NAME" (unaware,
// system, per-monitor, per-monitor-v2 or unknown), "icons BIG SMALL" (the
// widths of the window's icons, 0 for none) and "common-controls M.N FILE"
// (the version and the file of the comctl32 the program uses). The calls of Windows 10 are
// looked up, so that the program still starts on Windows 7.
void t_win32_window::append_display(t_string& out) {
  RECT client{};
  GetClientRect(m_dialog, &client);
  MapWindowPoints(m_dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
  append_place(out, "client", 0, client);

  HMODULE user = GetModuleHandleW(L"user32.dll");
  using t_dpi_for_window = UINT(WINAPI*)(HWND);
  using t_thread_context = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using t_same_context = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
  auto dpi_for_window = reinterpret_cast<t_dpi_for_window>(
      reinterpret_cast<void (*)()>(GetProcAddress(user, "GetDpiForWindow")));
  auto thread_context = reinterpret_cast<t_thread_context>(
      reinterpret_cast<void (*)()>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
  auto same_context = reinterpret_cast<t_same_context>(
      reinterpret_cast<void (*)()>(GetProcAddress(user, "AreDpiAwarenessContextsEqual")));
  long dpi = 0;
  if (dpi_for_window) {
    dpi = static_cast<long>(dpi_for_window(m_dialog));
  } else if (HDC dc = GetDC(m_dialog)) {
    dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(m_dialog, dc);
  }
  const char* awareness = "unknown";
  if (thread_context && same_context) {
    DPI_AWARENESS_CONTEXT context = thread_context();
    const struct {
      DPI_AWARENESS_CONTEXT known;
      const char* name;
    } names[] = {{DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, "per-monitor-v2"},
                 {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, "per-monitor"},
                 {DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, "system"},
                 {DPI_AWARENESS_CONTEXT_UNAWARE, "unaware"}};
    for (const auto& name : names) {
      if (same_context(context, name.known)) {
        awareness = name.name;
        break;
      }
    }
  }
  DLLVERSIONINFO version{};
  version.cbSize = sizeof version;
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  auto get_version = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void (*)()>(controls ? GetProcAddress(controls, "DllGetVersion") : nullptr));
  if (!get_version || FAILED(get_version(&version))) version.dwMajorVersion = version.dwMinorVersion = 0;
  char line[192];
  std::snprintf(line, sizeof line, "dpi %ld\nawareness %s\nicons %ld %ld\ncommon-controls %lu.%lu ", dpi, awareness,
                icon_width(reinterpret_cast<HICON>(SendMessageW(m_dialog, WM_GETICON, ICON_BIG, 0))),
                icon_width(reinterpret_cast<HICON>(SendMessageW(m_dialog, WM_GETICON, ICON_SMALL, 0))),
                static_cast<unsigned long>(version.dwMajorVersion), static_cast<unsigned long>(version.dwMinorVersion));
  out.append(line);
  // The file tells the side-by-side version 6 (winsxs\...common-controls..._6.0...) from
  // system32's 5, where the version number does not (Wine's says 5.81 in both).
  wchar_t file[1024] = L"";
  if (controls) GetModuleFileNameW(controls, file, 1024);
  t_string name;
  n_frame::from_wide_utf8_failed(name, file);
  out.append(name.text());
  out.append("\n");
}

// The console file holds the edit control's text as UTF-8 with LF line ends;
// the controls file, lines of "text ID TEXT" for the buttons and the label,
// "enabled ID 0|1" for the buttons, "place ID X Y W H" for the buttons, the
// console and the label (screen pixels), the display lines of append_display, then "lines N",
// "selection START END" (UTF-16 units) and "first-visible N".
// The controls file is written first: a test that sees a console line finds
// the controls as that message left them.
void t_win32_window::write_echoes() {
  if (m_controls_echo && m_controls_changed) {
    t_string text;
    static const int ids[] = {n_app::n_dialog::k_control_ok, n_app::n_dialog::k_control_close,
                              n_app::n_dialog::k_control_open, n_app::n_dialog::k_control_open_site};
    for (int id : ids) {
      char head[32];
      std::snprintf(head, sizeof head, "text %d ", id);
      text.append(head);
      append_text(text, GetDlgItem(m_dialog, id));
      text.append("\n");
    }
    for (int id : ids) {
      char line[32];
      std::snprintf(line, sizeof line, "enabled %d %d\n", id, IsWindowEnabled(GetDlgItem(m_dialog, id)) ? 1 : 0);
      text.append(line);
    }
    text.append("text -1 ");
    append_text(text, FindWindowExW(m_dialog, nullptr, L"Static", nullptr));
    text.append("\n");
    const struct {
      int id;
      HWND window;
    } placed[] = {{n_app::n_dialog::k_control_ok, GetDlgItem(m_dialog, n_app::n_dialog::k_control_ok)},
                  {n_app::n_dialog::k_control_close, GetDlgItem(m_dialog, n_app::n_dialog::k_control_close)},
                  {n_app::n_dialog::k_control_open, GetDlgItem(m_dialog, n_app::n_dialog::k_control_open)},
                  {n_app::n_dialog::k_control_open_site, GetDlgItem(m_dialog, n_app::n_dialog::k_control_open_site)},
                  {n_app::n_dialog::k_control_console, m_console},
                  {-1, FindWindowExW(m_dialog, nullptr, L"Static", nullptr)}};
    for (const auto& control : placed) {
      RECT place{};
      GetWindowRect(control.window, &place);
      append_place(text, "place", control.id, place);
    }
    append_display(text);
    DWORD start = 0;
    DWORD end = 0;
    if (m_console) SendMessageW(m_console, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    char tail[128];
    std::snprintf(tail, sizeof tail, "lines %d\nselection %lu %lu\nfirst-visible %d\n", console_line_count(),
                  static_cast<unsigned long>(start), static_cast<unsigned long>(end),
                  m_console ? static_cast<int>(SendMessageW(m_console, EM_GETFIRSTVISIBLELINE, 0, 0)) : 0);
    text.append(tail);
    write_whole(m_controls_echo, text.text(), text.length());
  }
  m_controls_changed = false;
  if (m_console_echo && m_console_changed) {
    t_string text;
    append_text(text, m_console);
    write_whole(m_console_echo, text.text(), text.length());
  }
  m_console_changed = false;
}

}  // namespace

}  // namespace n_ui_win32

namespace n_app::n_dialog {

std::intptr_t run_modal_dialog(t_dialog_procedure procedure) {
  n_ui_win32::t_win32_window window(procedure);
  return window.run();
}

t_drop* command_line_documents(int argc, char** argv) {
  return t_file_list::of_arguments(argc, argv, n_ui_win32::os_name_to_cp932_failed);
}

}  // namespace n_app::n_dialog
