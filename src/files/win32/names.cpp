// Names and handles shared by the Win32 file layer and book folder: real paths and links.
#include "files/win32/names.h"

namespace n_files::n_win32 {

bool same_text(const wchar_t* a, std::int32_t a_length, const wchar_t* b, std::int32_t b_length) {
  return CompareStringOrdinal(a, a_length, b, b_length, TRUE) == CSTR_EQUAL;
}

bool resolve_path_failed(HANDLE handle, n_frame::t_wide& out) {
  DWORD need = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (need == 0 || !out.reserve(need)) return true;
  DWORD got = GetFinalPathNameByHandleW(handle, out.buffer(), need, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (got == 0 || got >= need) return true;
  std::uint32_t length = got;
  while (length > 0 && out.buffer()[length - 1] == L'\\') out.buffer()[--length] = 0;
  return false;
}

namespace {

// The path without the "\\?\" prefix of the resolved forms.
const wchar_t* plain(const wchar_t* path) {
  return path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\' ? path + 4 : path;
}

// The handle is the name path and no other place.
bool handle_is(HANDLE handle, const wchar_t* path) {
  n_frame::t_wide resolved, full;
  DWORD need = GetFullPathNameW(path, 0, nullptr, nullptr);
  return !resolve_path_failed(handle, resolved) && need > 0 && full.reserve(need) &&
         GetFullPathNameW(path, need, full.buffer(), nullptr) > 0 &&
         same_text(plain(resolved.chars()), -1, plain(full.chars()), -1);
}

}  // namespace

bool is_link(const wchar_t* path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool elsewhere = !handle_is(handle, path);
  CloseHandle(handle);
  return elsewhere;
}

bool remove_link_failed(const wchar_t* path) {
  HANDLE handle = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  // A system that opened what the link leads to resolves the handle elsewhere:
  // deleting through it would remove that.
  bool itself = handle_is(handle, path);
  FILE_DISPOSITION_INFO disposition = {TRUE};
  bool removed = itself && SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(handle);
  return !removed;
}

}  // namespace n_files::n_win32
