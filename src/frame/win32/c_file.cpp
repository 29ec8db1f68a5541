// The C runtime file open on Windows, by a wide name.
#include "frame/c_file.h"

#include "frame/win32/wide.h"

namespace n_frame {

// The path (UTF-8) is opened by its UTF-16 name, so the system's ANSI code
// page plays no part; a name that is no valid UTF-8 is not opened. Text
// modes are the runtime's: a written LF is stored as CR LF.
std::FILE* open_c_file(const char* path, const char* mode) {
  t_wide name;
  if (name.assign_utf8_failed(path)) return nullptr;
  wchar_t wide_mode[8];
  std::size_t n = 0;
  for (; *mode && n + 1 < sizeof wide_mode / sizeof wide_mode[0]; ++mode) wide_mode[n++] = static_cast<wchar_t>(*mode);
  wide_mode[n] = 0;
  return _wfopen(name.chars(), wide_mode);
}

}  // namespace n_frame
