// The process on Windows: standard streams made open and binary, the programs' own files opened,
// the browser started.
#include "system/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "frame/win32/wide.h"
#include "messages/catalogue.h"

namespace n_system {

void prepare_process() {
  for (int standard = 0; standard <= 2; ++standard) {
    // No stream behind it (a program started without a console or redirection).
    intptr_t handle = _get_osfhandle(standard);
    if (handle != -1 && handle != -2) continue;
    int null = _wopen(L"NUL", _O_RDWR | _O_BINARY);
    if (null >= 0 && null != standard) {
      _dup2(null, standard);
      _close(null);
    }
  }
  // What the programs write to their standard streams is UTF-8 with LF line
  // ends, byte for byte; a console gets it through the console's own call.
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

std::FILE* open_own_file(const char* os_name, bool text) {
  n_frame::t_wide name;
  if (!os_name || name.assign_utf8_failed(os_name)) return nullptr;
  // The name itself is opened, a link never followed; it is emptied only once
  // it is known to be the one regular file of that name.
  HANDLE handle = CreateFileW(name.chars(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      info.nNumberOfLinks != 1 || !SetEndOfFile(handle)) {
    CloseHandle(handle);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | (text ? _O_TEXT : _O_BINARY));
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, text ? "wt" : "wb");
  if (!file) _close(fd);
  return file;
}

bool open_in_browser_failed(const char* url, n_character::t_string& reason) {
  n_frame::t_wide wide;
  if (!url || wide.assign_utf8_failed(url)) {
    n_messages::format(reason, n_messages::opener_address_unconvertible, n_messages::t_arguments(), n_messages::utf8);
    return true;
  }
  // Some handlers of the shell need COM on the calling thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.chars(), nullptr, nullptr,
                                                            SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  if (result > 32) return false;
  char code[16];
  std::snprintf(code, sizeof code, "%d", static_cast<int>(result));
  n_messages::format(reason, n_messages::opener_shell_failed, n_messages::t_arguments().add(code), n_messages::utf8);
  return true;
}

}  // namespace n_system
