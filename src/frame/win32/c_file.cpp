// The C runtime file open on Windows, by a wide name.
#include "frame/c_file.h"

#include <io.h>
#include <windows.h>

#include "frame/win32/wide.h"

namespace n_frame {

bool seek_c_file_failed(std::FILE* file, std::uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0;
}

bool c_file_stamp_failed(std::FILE* file, t_file_stamp& stamp) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return true;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                             info.ftLastWriteTime.dwLowDateTime);
  stamp.changed = 0;
  return false;
}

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
