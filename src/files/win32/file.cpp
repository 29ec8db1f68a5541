// The file object's system calls on Windows: the wide Win32 API, with each
// CP932 name converted exactly to UTF-16 just before the call (code page 932,
// never the ANSI code page); a name without an exact form is missing.
#include <windows.h>

#include "files/codepage.h"
#include "files/file.h"
#include "files/win32/names.h"
#include "frame/win32/wide.h"

namespace n_files {

namespace {

using n_character::t_string;
using n_frame::t_wide;

HANDLE os_handle(t_file::t_handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The UTF-16 form of a CP932 name; true when there is none.
bool wide_name_failed(t_wide& out, const char* name) { return !name || out.assign_failed(name); }

// The state of a handle's file: kind 1 folder, 2 a file on disk with the low
// 32 bits of its size; kind 0 for a device, pipe or console.
t_file_state handle_state(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return {};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {t_file::kind_folder, 0};
  return {t_file::kind_file, info.nFileSizeLow};
}

bool attributes_failed(const t_wide& name, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(name.chars(), GetFileExInfoStandard, &data) == 0;
}

}  // namespace

void t_file::close_handle(t_handle handle) { CloseHandle(os_handle(handle)); }

std::int64_t t_file::read(void* buffer, std::uint32_t count) {
  if (!is_open() || !(m_access & open_read) || (count && !buffer)) return -1;
  char* at = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    DWORD n = 0;
    if (!ReadFile(os_handle(m_handle), at + total, count - total, &n, nullptr)) return total ? total : -1;
    if (n == 0) break;
    total += n;
  }
  return total;
}

std::int64_t t_file::write(const void* bytes, std::uint32_t count) {
  if (!is_open() || !(m_access & open_write) || (count && !bytes)) return -1;
  const char* from = static_cast<const char*>(bytes);
  std::uint32_t total = 0;
  while (total < count) {
    DWORD n = 0;
    if (!WriteFile(os_handle(m_handle), from + total, count - total, &n, nullptr) || n == 0) {
      return total ? total : -1;
    }
    total += n;
  }
  return total;
}

bool t_file::facts_failed(t_handle handle, t_file_facts& facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(os_handle(handle), &info)) return true;
  facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  std::uint64_t written = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime;
  facts.modified = static_cast<std::int64_t>(written) * 100;
  std::uint64_t made = (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                       info.ftCreationTime.dwLowDateTime;
  facts.settled = static_cast<std::int64_t>(made) * 100;
  return false;
}

bool t_file::facts_of_failed(const char* name, t_file_facts& facts) {
  t_wide wide;
  if (wide_name_failed(wide, name)) return true;
  HANDLE handle = CreateFileW(wide.chars(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  bool failed = GetFileType(handle) != FILE_TYPE_DISK || facts_failed(reinterpret_cast<t_handle>(handle), facts);
  CloseHandle(handle);
  return failed;
}

std::int64_t t_file::read_at(t_handle handle, void* buffer, std::uint32_t count, std::uint64_t offset) {
  char* at = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    OVERLAPPED place{};
    std::uint64_t from = offset + total;
    place.Offset = static_cast<DWORD>(from);
    place.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD n = 0;
    if (!ReadFile(os_handle(handle), at + total, count - total, &n, &place)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return total ? total : -1;
    }
    if (n == 0) break;
    total += n;
  }
  return total;
}

t_file_state t_file::query(const char* name) {
  t_wide wide;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (wide_name_failed(wide, name) || attributes_failed(wide, data)) return {};
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link answers for what it leads to, as the name does for every other call.
    HANDLE handle = CreateFileW(wide.chars(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    t_file_state state = handle_state(handle);
    CloseHandle(handle);
    return state;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {kind_folder, 0};
  return {kind_file, data.nFileSizeLow};
}

std::uint32_t t_file::entry_kind(const char* name) {
  t_wide wide;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (wide_name_failed(wide, name) || attributes_failed(wide, data)) return kind_none;
  // A link to a folder (a symbolic link or a junction) is removed as a link.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kind_file;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kind_folder : kind_file;
}

namespace {

// Whether the name is a link, which goes as itself, never what it leads to.
bool names_link(const t_wide& wide) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return !attributes_failed(wide, data) && n_win32::is_link(wide.chars(), data.dwFileAttributes);
}

}  // namespace

void t_file::make_folder(const char* name) {
  t_wide wide;
  if (!wide_name_failed(wide, name)) CreateDirectoryW(wide.chars(), nullptr);
}

void t_file::remove_folder(const char* name) {
  t_wide wide;
  if (wide_name_failed(wide, name)) return;
  names_link(wide) ? n_win32::remove_link_failed(wide.chars()) : RemoveDirectoryW(wide.chars());
}

void t_file::remove_file(const char* name) {
  t_wide wide;
  if (wide_name_failed(wide, name)) return;
  names_link(wide) ? n_win32::remove_link_failed(wide.chars()) : DeleteFileW(wide.chars());
}

t_file::t_handle t_file::open_file(const char* name, std::uint8_t flags) {
  t_wide wide;
  if (wide_name_failed(wide, name)) return k_no_handle;
  bool read = flags & open_read;
  bool write = flags & open_write;
  DWORD access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
  DWORD share = 0;
  if (!(flags & open_exclusive) || (flags & open_shared)) {
    share = (read ? FILE_SHARE_READ : 0) | (write ? FILE_SHARE_WRITE : 0);
  }
  DWORD creation = (flags & open_create) ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE handle = CreateFileW(wide.chars(), access, share, nullptr, creation,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return k_no_handle;
  // A device, pipe or console is no file to load or save (a template named
  // CON would otherwise wait for the keyboard).
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return k_no_handle;
  }
  return reinterpret_cast<t_handle>(handle);
}

bool t_file::walk_folder_failed(const char* folder_text, l_found found, void* context) {
  t_wide pattern;
  if (wide_name_failed(pattern, folder_text)) return true;
  // The folder's own entries, as on POSIX, also for a text without its separator.
  std::uint32_t length = pattern.length();
  if (length > 0 && pattern.chars()[length - 1] != L'\\' && pattern.chars()[length - 1] != L'/' &&
      pattern.append_failed(L"\\")) {
    return true;
  }
  if (pattern.append_failed(L"*.*")) return true;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern.chars(), &entry);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_FILE_NOT_FOUND;
  t_string name;
  do {
    const wchar_t* found_name = entry.cFileName;
    if (found_name[0] == L'.' && (found_name[1] == 0 || (found_name[1] == L'.' && found_name[2] == 0))) continue;
    // A name that is no valid UTF-16 has no OS form: it is left out.
    if (n_frame::from_wide_utf8_failed(name, found_name)) continue;
    found(context, name.chars());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return false;
}

t_file_state t_file::copy_file_new(const char* source, const char* destination) {
  t_wide from, to;
  if (wide_name_failed(from, source) || wide_name_failed(to, destination)) return query(destination);
  // The source as itself: a reparse point (a link, a junction) is not copied.
  // Held without delete sharing, its name keeps this file while it is copied.
  HANDLE held = CreateFileW(from.chars(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (held == INVALID_HANDLE_VALUE) return query(destination);
  BY_HANDLE_FILE_INFORMATION info;
  bool plain = GetFileInformationByHandle(held, &info) &&
               !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  // Fails when the destination exists, a link included; a partial copy is removed by the call.
  if (plain) CopyFileW(from.chars(), to.chars(), TRUE);
  CloseHandle(held);
  return query(destination);
}

}  // namespace n_files
