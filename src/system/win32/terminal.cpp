// Standard output and error on Windows: the console check, UTF-16 text and the line clear.
#include "system/terminal.h"

#include <errno.h>
#include <io.h>
#include <windows.h>

#include "frame/win32/wide.h"

namespace n_system {

namespace {

// The console behind stream, or null when it leads elsewhere (a file, a pipe).
HANDLE console_of(std::FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

bool is_terminal(std::FILE* stream) { return console_of(stream) != nullptr; }

void put_text(std::FILE* stream, const char* utf8) {
  if (reader_gone(stream)) return;
  HANDLE console = console_of(stream);
  if (!console) {
    std::fputs(utf8, stream);
    return;
  }
  // What the stream still holds goes first, in its order.
  std::fflush(stream);
  n_frame::t_wide text;
  if (text.assign_utf8_failed(utf8)) {
    std::fputs(utf8, stream);  // no UTF-16 form: the bytes are all there is
    return;
  }
  const wchar_t* at = text.chars();
  DWORD left = text.length();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(console, at, left, &written, nullptr) || written == 0) break;
    at += written;
    left -= written;
  }
}

bool takes_control_sequences(std::FILE* stream) {
  HANDLE console = console_of(stream);
  DWORD mode = 0;
  if (!console || !GetConsoleMode(console, &mode)) return false;
  // A console before Windows 10 refuses the mode.
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The C runtime names a pipe closed at its other end in more than one way.
bool pipe_closed() {
  DWORD error = GetLastError();
  return errno == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

void clear_line(std::FILE* stream) {
  HANDLE console = console_of(stream);
  if (!console) return;
  std::fflush(stream);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  COORD start = {0, info.dwCursorPosition.Y};
  DWORD written = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
  SetConsoleCursorPosition(console, start);
}

}  // namespace n_system
