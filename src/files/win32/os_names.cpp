// yqtbc's own OS names on Windows: wide arguments, absolute paths, folders it makes.
#include "files/os_names.h"

#include <errno.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "frame/allocator.h"
#include "frame/win32/wide.h"

namespace n_files {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// errno for the last error of a file call.
void set_errno() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    default:
      errno = EIO;
  }
}

bool is_folder(const wchar_t* name) {
  DWORD attributes = GetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Characters of the root of a full path: "C:\", "\\server\share\" or "\\?\C:\".
std::uint32_t root_length(const wchar_t* path) {
  std::uint32_t at = 0;
  if (is_separator(path[0]) && is_separator(path[1])) {
    // Past the next two components: the server and the share, or the prefix and the drive.
    at = 2;
    for (int part = 0; part < 2; ++part) {
      while (path[at] && !is_separator(path[at])) ++at;
      if (path[at]) ++at;
    }
    return at;
  }
  if (path[0] && path[1] == L':') at = 2;
  if (is_separator(path[at])) ++at;
  return at;
}

}  // namespace

char** os_arguments(int& argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return argv;
  auto* table = static_cast<char**>(n_memory::t_allocator::allocate((static_cast<std::size_t>(count) + 1) * sizeof(char*)));
  for (int i = 0; table && i < count; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    table[i] = size > 0 ? static_cast<char*>(n_memory::t_allocator::allocate(static_cast<std::size_t>(size))) : nullptr;
    if (!table[i] || WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, table[i], size, nullptr, nullptr) != size) {
      table = nullptr;  // no memory: the runtime's own arguments are all there is
    }
  }
  LocalFree(wide);
  if (!table) return argv;
  argc = count;
  return table;
}

const char k_os_separator = '\\';
const bool k_os_slash_help = true;

bool program_folder_failed(n_character::t_string& out) {
  out.assign("");
  // The module's name may be longer than MAX_PATH: the buffer grows until it fits.
  n_frame::t_wide name;
  for (DWORD capacity = MAX_PATH;; capacity *= 2) {
    wchar_t* at = name.reserve(capacity);
    if (!at) return true;
    DWORD got = GetModuleFileNameW(nullptr, at, capacity);
    if (got == 0) return true;
    if (got < capacity) break;
    if (capacity >= 32768) return true;
  }
  wchar_t* path = name.buffer();
  std::uint32_t length = 0;
  while (path[length]) ++length;
  while (length > 0 && !is_separator(path[length - 1])) --length;
  // The folder's own separator goes, but not a root's ("C:\").
  if (length > root_length(path)) --length;
  path[length] = 0;
  return n_frame::from_wide_utf8_failed(out, path);
}

bool absolute_os_path_failed(n_character::t_string& out, const char* os_path) {
  out.assign("");
  n_frame::t_wide name;
  // A name that is no valid UTF-8 stays as it was given, to be refused later.
  if (name.assign_utf8_failed(os_path) || name.length() == 0) {
    out.assign(os_path);
    return false;
  }
  DWORD need = GetFullPathNameW(name.chars(), 0, nullptr, nullptr);
  n_frame::t_wide full;
  if (need == 0 || !full.reserve(need)) return true;
  DWORD got = GetFullPathNameW(name.chars(), need, full.buffer(), nullptr);
  if (got == 0 || got >= need) return true;
  return n_frame::from_wide_utf8_failed(out, full.chars());
}

namespace {

// The file or folder named by the UTF-8 name, opened for its attributes
// alone, links followed; none when it names nothing.
HANDLE open_identity(const char* os_path) {
  n_frame::t_wide name;
  if (name.assign_utf8_failed(os_path) || name.length() == 0) return INVALID_HANDLE_VALUE;
  return CreateFileW(name.chars(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool same_os_file(const char* a, const char* b) {
  HANDLE first = open_identity(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  HANDLE second = open_identity(b);
  BY_HANDLE_FILE_INFORMATION one, two;
  bool same = second != INVALID_HANDLE_VALUE && GetFileInformationByHandle(first, &one) &&
              GetFileInformationByHandle(second, &two) && one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
              one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
  CloseHandle(first);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  return same;
}

bool real_os_path_failed(n_character::t_string& out, const char* os_path) {
  HANDLE handle = open_identity(os_path);
  if (handle == INVALID_HANDLE_VALUE) return true;
  n_frame::t_wide resolved;
  DWORD need = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  bool failed = need == 0 || !resolved.reserve(need) ||
                GetFinalPathNameByHandleW(handle, resolved.buffer(), need, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) == 0;
  CloseHandle(handle);
  if (failed) return true;
  // "\\?\C:\..." becomes "C:\...".
  const wchar_t* plain = resolved.chars();
  if (plain[0] == L'\\' && plain[1] == L'\\' && plain[2] == L'?' && plain[3] == L'\\') plain += 4;
  return n_frame::from_wide_utf8_failed(out, plain);
}

void join_os_path(n_character::t_string& out, const char* dir, const char* name) {
  out.assign(dir);
  std::uint32_t length = out.length();
  // Not the separator of a root such as "C:\" or "\".
  while (length > 1 && (out.chars()[length - 1] == '\\' || out.chars()[length - 1] == '/') &&
         out.chars()[length - 2] != ':') {
    out.chars()[--length] = 0;
  }
  if (length > 0 && out.chars()[length - 1] != '\\' && out.chars()[length - 1] != '/') out.append("\\");
  out.append(name);
}

bool make_os_folders_failed(const char* dir) {
  n_frame::t_wide name;
  if (name.assign_utf8_failed(dir) || name.length() == 0) {
    errno = ENOENT;
    return true;
  }
  n_frame::t_wide full;
  DWORD need = GetFullPathNameW(name.chars(), 0, nullptr, nullptr);
  if (need == 0 || !full.reserve(need) || GetFullPathNameW(name.chars(), need, full.buffer(), nullptr) == 0) {
    set_errno();
    return true;
  }
  // Each folder from the shallowest down; those that exist are passed over.
  wchar_t* path = full.buffer();
  for (std::uint32_t at = root_length(path);; ++at) {
    if (path[at] && !is_separator(path[at])) continue;
    wchar_t kept = path[at];
    path[at] = 0;
    if (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      set_errno();
      path[at] = kept;
      if (!is_folder(path)) return true;
    }
    path[at] = kept;
    if (!kept || !path[at + 1]) break;
  }
  if (is_folder(full.chars())) return false;
  errno = ENOTDIR;
  return true;
}

e_new_file open_new_os_file(const char* name, t_os_file& file) {
  n_frame::t_wide wide;
  if (wide.assign_utf8_failed(name)) {
    errno = ENOENT;
    return e_new_file::failed;
  }
  HANDLE handle = CreateFileW(wide.chars(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return e_new_file::exists;
    set_errno();
    return e_new_file::failed;
  }
  file = reinterpret_cast<t_os_file>(handle);
  return e_new_file::written;
}

bool write_os_file_failed(t_os_file file, const void* bytes, std::uint32_t size) {
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  std::uint32_t done = 0;
  const char* from = static_cast<const char*>(bytes);
  while (done < size) {
    DWORD n = 0;
    if (!WriteFile(handle, from + done, size - done, &n, nullptr) || n == 0) {
      set_errno();
      return true;
    }
    done += n;
  }
  return false;
}

bool close_os_file_failed(t_os_file file) {
  if (CloseHandle(reinterpret_cast<HANDLE>(file))) return false;
  set_errno();
  return true;
}

void remove_os_file(const char* name) {
  n_frame::t_wide wide;
  if (!wide.assign_utf8_failed(name)) DeleteFileW(wide.chars());
}

bool rename_over_os_file_failed(const char* from, const char* to) {
  n_frame::t_wide source, target;
  if (!source.assign_utf8_failed(from) && !target.assign_utf8_failed(to) &&
      MoveFileExW(source.chars(), target.chars(), MOVEFILE_REPLACE_EXISTING)) {
    return false;
  }
  set_errno();
  int saved = errno;
  if (!source.assign_utf8_failed(from)) DeleteFileW(source.chars());
  errno = saved;
  return true;
}

}  // namespace n_files
