// A dialog on the Win32 window that checks the real controls and reports what
// the window delivers. At initialisation it compares the controls' places
// with template 101 and drives the console as the dialog does, checking the
// edit control's own text, lines, selection and scrolling. Then each drop
// becomes console lines (the count, then every path), timer ticks show as a
// status line in place (50 ms for 4 ticks, then at once), control 2 (button,
// Escape, Enter) ends it, and so does the close box from its second use on.
// At the end the console text is printed as UTF-8 with LF line ends; failed
// checks go to standard error and make the exit status 4.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/dialog/window.h"
#include "support/probe_console.h"
#include "frame/tstring.h"

namespace {

using n_app::n_dialog::t_window;
using n_character::t_string;

constexpr std::uint32_t k_timer = 123;
constexpr std::uint32_t k_slow_ticks = 4;

// Passed to each n_probe call below, so the helpers share one string.
t_string g_work;
std::string g_final_console;
std::vector<std::string> g_failures;
std::uint32_t g_ticks = 0;
std::uint32_t g_destroys = 0;
std::uint32_t g_closes = 0;
// Times from the window's clock in microseconds. The last tick begins at zero, so the first tick
// passes the check that the clock did not go back.
std::uint64_t g_slow_begun = 0;
std::uint64_t g_fast_begun = 0;
std::uint64_t g_last_tick = 0;
// Null until message_init finds the window. The console, selection and layout helpers all go
// through it, so they may run only after that.
HWND g_dialog = nullptr;

// Records a failure and carries on, so one run reports every failed check; main prints the list
// and chooses the exit status.
void check(bool good, const std::string& what) {
  if (!good) g_failures.push_back(what);
}

// The first call only measures, the second fills. The length is given explicitly, so no terminator
// is counted; empty text measures 0 and gives an empty string.
std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The length -1 makes the count include the terminator, which pop_back then removes: "ab" measures
// 3 and leaves 2 units. A failed conversion gives an empty string.
std::string shown_text(const char* cp932) {
  int n = MultiByteToWideChar(932, 0, cp932, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(932, 0, cp932, -1, wide.data(), n);
  if (!wide.empty()) wide.pop_back();
  return utf8(wide);
}

HWND console() { return GetDlgItem(g_dialog, n_app::n_dialog::k_control_console); }

std::wstring control_text(HWND control) {
  int length = GetWindowTextLengthW(control);
  // One unit more than the text, because GetWindowTextW also writes a terminator; the resize drops
  // it again.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::pair<DWORD, DWORD> selection() {
  DWORD start = 0;
  DWORD end = 0;
  // The positions come back through the pointers because the message's return value has only 16
  // bits for each. Equal positions mean a bare caret with nothing selected.
  SendMessageW(console(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

std::string window_text(t_window* window) { return n_probe::read_console(window, g_work); }

void show(t_window* window, const char* text, bool finish) { n_probe::show(window, g_work, text, finish); }

void show_number_line(t_window* window, const char* before, std::uint32_t number, const char* after, bool finish) {
  n_probe::show_number_line(window, g_work, before, number, after, finish);
}

// Every control where template 101 puts it, in the dialog's units; the label
// may have grown to its text.
void check_layout() {
  struct {
    int id;
    const wchar_t* kind;
    RECT units;
  } const controls[] = {
      {2, L"Button", {402, 144, 452, 158}},
      {1001, L"Edit", {12, 18, 450, 132}},
      {1, L"Button", {204, 144, 254, 158}},
      {1002, L"Button", {12, 144, 62, 158}},
      {1003, L"Button", {66, 144, 126, 158}},
  };
  for (const auto& c : controls) {
    RECT expected = c.units;
    MapDialogRect(g_dialog, &expected);
    HWND control = GetDlgItem(g_dialog, c.id);
    RECT placed{};
    GetWindowRect(control, &placed);
    MapWindowPoints(nullptr, g_dialog, reinterpret_cast<POINT*>(&placed), 2);
    check(EqualRect(&expected, &placed) != FALSE, "control " + std::to_string(c.id) + " is not where the template puts it");
  }
  RECT label_units{12, 6, 43, 14};
  MapDialogRect(g_dialog, &label_units);
  HWND label = FindWindowExW(g_dialog, nullptr, L"Static", nullptr);
  RECT label_placed{};
  GetWindowRect(label, &label_placed);
  MapWindowPoints(nullptr, g_dialog, reinterpret_cast<POINT*>(&label_placed), 2);
  check(label_placed.left == label_units.left && label_placed.top == label_units.top &&
            label_placed.right >= label_units.right && label_placed.bottom >= label_units.bottom,
        "the label is not at the template's place");
  // The whole label text fits its control in the dialog's font.
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE extent{};
  std::wstring text = control_text(label);
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  check(extent.cx <= label_placed.right - label_placed.left, "the label cuts its text");
  check(text == L"メッセージ", "the label's text is not メッセージ");
  // Every button's text fits inside its frame in the dialog's font.
  for (int id : {1, 2, 1002, 1003}) {
    HWND button = GetDlgItem(g_dialog, id);
    RECT room{};
    GetClientRect(button, &room);
    HDC button_dc = GetDC(button);
    HGDIOBJ kept = SelectObject(button_dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    std::wstring caption = control_text(button);
    SIZE size{};
    GetTextExtentPoint32W(button_dc, caption.data(), static_cast<int>(caption.size()), &size);
    SelectObject(button_dc, kept);
    ReleaseDC(button, button_dc);
    check(size.cx + 2 * GetSystemMetrics(SM_CXEDGE) < room.right, "button " + std::to_string(id) + " cuts its text");
  }
  LONG style = GetWindowLongW(console(), GWL_STYLE);
  check((style & (ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL)) ==
            (ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL),
        "the console's styles differ from the template's");
  check((GetWindowLongW(g_dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0, "the dialog takes no dropped files");
}

// The console through the window interface against what the edit control
// itself holds: positions are CP932 bytes outside, UTF-16 units inside.
void check_console(t_window* window) {
  show(window, "プローブ開始", true);  // 6 characters, 12 bytes
  check(control_text(console()) == L"プローブ開始\r\n", "a finished line is not in the control");
  check(window->console_line_count() == 2, "a finished line does not make two lines");
  // 12 bytes of text and 2 of CR LF make 14; in the control the same line is 6 + 2 = 8 units,
  // where the caret is expected next.
  check(window->console_line_start(1) == 14, "the second line does not start at byte 14");
  check(selection() == std::make_pair(DWORD{8}, DWORD{8}), "the caret is not at the start of the last line");

  // Neither line is finished, so the second must take the place of the first while the finished
  // line above stays.
  show(window, "状態 1", false);
  show(window, "状態 22", false);
  check(control_text(console()) == L"プローブ開始\r\n状態 22", "a status line is not replaced in place");
  check(window_text(window) == "プローブ開始\r\n状態 22", "the console's text differs from what was shown");
  // Bytes 18 to 21 are " 22", units 10 to 13 of the control.
  window->console_select(18, 21);
  check(selection() == std::make_pair(DWORD{10}, DWORD{13}), "a selection after Japanese text is misplaced");

  // This finished line replaces the status line. 0xFF shows as one U+FFFD and the pair 0x85 0x40
  // as another. The literal is split because the "e" would otherwise be read as part of the hex
  // escape.
  show(window, "\xff\x85\x40" "end", true);  // two bytes without a form, then ASCII
  check(control_text(console()) == L"プローブ開始\r\n\xfffd\xfffd" L"end\r\n", "bad bytes do not show as U+FFFD");
  check(window_text(window) == "プローブ開始\r\n\xff\x85\x40" "end\r\n", "the console lost the bytes without a form");
  // In bytes, 14 + 3 + 3 + 2 = 22; in units, 8 + 2 + 3 + 2 = 15, since the pair takes one unit.
  check(window->console_line_start(2) == 22, "the third line does not start at byte 22");
  check(SendMessageW(console(), EM_LINEINDEX, 2, 0) == 15, "the control's third line does not start at unit 15");
  check(window->console_line_start(9) == -1, "a line beyond the last has a start");

  // Two finished lines and the empty one after them are 3 lines; 300 more make 303.
  for (std::uint32_t i = 1; i <= 300; ++i) show_number_line(window, "行 ", i, "", true);
  LRESULT lines = SendMessageW(console(), EM_GETLINECOUNT, 0, 0);
  check(lines == 303 && window->console_line_count() == 303, "300 more lines do not make 303");
  LRESULT last = SendMessageW(console(), EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
  check(selection() == std::make_pair(static_cast<DWORD>(last), static_cast<DWORD>(last)),
        "after many lines the caret is not at the start of the last line");
  // The last line is in view.
  RECT area{};
  SendMessageW(console(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  HDC dc = GetDC(console());
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(console(), WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(console(), dc);
  LRESULT first = SendMessageW(console(), EM_GETFIRSTVISIBLELINE, 0, 0);
  // Whole rows only, as the division drops a partly visible one. A height of zero gives no rows,
  // and the check then counts one.
  LONG rows = metrics.tmHeight > 0 ? (area.bottom - area.top) / metrics.tmHeight : 0;
  // A first visible line above 0 shows that the control scrolled; the last line must also lie
  // within the rows from there.
  check(first > 0 && lines - 1 >= first && lines - 1 < first + (rows > 0 ? rows : 1),
        "the last line is not scrolled into view (first visible " + std::to_string(first) + ", " +
            std::to_string(rows) + " rows)");

  // Leaves the console empty for the real session that follows. An empty edit control still counts
  // one line.
  window->set_console_text("");
  check(control_text(console()).empty() && window->console_line_count() == 1, "the console is not emptied");
}

// Answers 1 for messages it handles and 0 for others; for the close box, answer_close decides. The
// checks run inside message_init, before the timer starts.
std::intptr_t procedure(t_window* window, std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
  switch (message) {
    case n_app::n_dialog::message_init:
      // #32770 is the system's class for dialogs, so class and title together identify the window.
      // Without its handle no check can run, and the dialog is ended at once.
      g_dialog = FindWindowW(L"#32770", L"YQTB converter for html");
      check(g_dialog != nullptr, "no dialog titled YQTB converter for html");
      if (!g_dialog) {
        window->end_dialog(1);
        return 1;
      }
      window->set_text(n_app::n_dialog::k_control_ok, "使用不可");
      window->set_text(n_app::n_dialog::k_control_close, "閉じる");
      check(control_text(GetDlgItem(g_dialog, 1)) == L"使用不可" && control_text(GetDlgItem(g_dialog, 2)) == L"閉じる",
            "the buttons do not show their texts");
      check_layout();
      check_console(window);
      show(window, "プローブ開始", true);
      window->start_timer(k_timer, 50);
      g_slow_begun = window->clock_microseconds();
      return 1;
    case n_app::n_dialog::message_timer: {
      ++g_ticks;
      std::uint64_t now = window->clock_microseconds();
      check(now >= g_last_tick, "the clock went back");
      g_last_tick = now;
      // Equality makes the switch happen once, on the fourth tick. The slow stretch thus spans
      // four intervals, about 4 * 50 = 200 ms.
      if (g_ticks == k_slow_ticks) {
        window->start_timer(k_timer, n_app::n_dialog::k_timer_at_once);
        g_fast_begun = now;
      }
      // Shown unfinished, so ticks 500, 1000 and so on overwrite one status line instead of adding
      // lines.
      if (g_ticks % 500 == 0) show_number_line(window, "待機中 tick ", g_ticks, "", false);
      return 1;
    }
    case n_app::n_dialog::message_drop:
      n_probe::show_drop(window, g_work, reinterpret_cast<n_app::n_dialog::t_drop*>(second));
      return 1;
    case n_app::n_dialog::message_command:
      n_probe::answer_command(window, g_work, first);
      return 1;
    case n_app::n_dialog::message_close:
      return n_probe::answer_close(window, g_work, g_closes);
    // The console is read here because main prints only after the dialog has ended. The count lets
    // main insist on exactly one such message.
    case n_app::n_dialog::message_destroy:
      ++g_destroys;
      window->kill_timer(k_timer);
      g_final_console = window_text(window);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int main() {
  std::intptr_t result = n_app::n_dialog::run_modal_dialog(procedure);
  // In text mode each LF written to standard output would become CR LF.
  _setmode(_fileno(stdout), _O_BINARY);  // LF line ends, as on the other systems
  std::string shown = shown_text(g_final_console.c_str());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb\rc" prints as "a\nb\rc".
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    std::fputc(shown[i], stdout);
  }
  std::fprintf(stdout, "\n");
  // Both numbers are unsigned, so the guard keeps a run with too few ticks from wrapping round.
  std::uint64_t fast = g_ticks > k_slow_ticks ? g_ticks - k_slow_ticks : 0;
  double slow_ms = static_cast<double>(g_fast_begun - g_slow_begun) / 1000.0;
  double fast_ms = static_cast<double>(g_last_tick - g_fast_begun) / 1000.0;
  std::fprintf(stderr, "window_probe: result %ld, %u destroy messages; %u ticks at 50 ms in %.0f ms, %llu at once in %.0f ms\n",
               static_cast<long>(result), g_destroys, k_slow_ticks, slow_ms, static_cast<unsigned long long>(fast),
               fast_ms);
  for (const std::string& failure : g_failures) std::fprintf(stderr, "window_probe: FAIL: %s\n", failure.c_str());
  // The first cause wins: 1 for a nonzero dialog result, 3 when the fast timer never ticked or the
  // destroy messages were not exactly one, 4 for failed checks. The failures are already printed,
  // so a status of 1 or 3 does not hide them.
  if (result != 0) return 1;
  if (g_ticks <= k_slow_ticks || g_destroys != 1) return 3;
  return g_failures.empty() ? 0 : 4;
}
