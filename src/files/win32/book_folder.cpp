// The book folder's system calls on Windows. A folder handle is the opened
// folder with the path the system resolved for it (GetFinalPathNameByHandleW);
// it shares no deletion, so neither it nor a folder above it can be renamed
// or replaced while it is held. Below a root every folder is opened piece by
// piece from its parent's handle, never through a reparse point (a symbolic
// link or a junction): it must be its parent's own entry of that name, and
// its resolved path exactly its parent's and its own name. Listings and
// removals go by the folder's handle. Reads check the resolved path of the
// opened file against the root's. Writes go to a temporary renamed over the
// name (MoveFileExW), copies to a temporary moved in without replacing.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "files/book_folder.h"
#include "files/codepage.h"
#include "files/os_names.h"
#include "frame/allocator.h"
#include "files/win32/names.h"
#include "frame/win32/wide.h"

// A listing with a pattern, which no header of the Win32 API declares.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE routine, PVOID context,
                                                PIO_STATUS_BLOCK status, PVOID entries, ULONG room,
                                                FILE_INFORMATION_CLASS kind, BOOLEAN one_entry, PUNICODE_STRING pattern,
                                                BOOLEAN restart);

namespace n_files {

namespace {

using n_character::t_string;
using n_frame::t_wide;
using n_win32::resolve_path_failed;
using n_win32::same_text;

struct l_folder_handle {
  HANDLE handle;
  t_wide path;  // as resolved: "\\?\C:\...", no separator at its end
};

l_folder_handle* folder_of(t_book_folder::t_handle handle) { return reinterpret_cast<l_folder_handle*>(handle); }

// The folder's path, a separator, then text (CP932, "/" turned into "\");
// true when it has no form or memory ran out.
bool child_path_failed(t_wide& out, const l_folder_handle& folder, const char* text) {
  t_wide piece;
  if (!text || piece.assign_failed(text)) return true;
  for (wchar_t* c = piece.buffer(); c && *c; ++c) {
    if (*c == L'/') *c = L'\\';
  }
  out.reserve(0);
  return out.append_failed(folder.path.chars()) || out.append_failed(L"\\") || out.append_failed(piece.chars());
}

t_book_folder::t_handle keep_folder(HANDLE handle) {
  void* block = n_memory::t_allocator::allocate(sizeof(l_folder_handle));
  if (!block) {
    CloseHandle(handle);
    return t_file::k_no_handle;
  }
  l_folder_handle* folder = ::new (block) l_folder_handle{handle, {}};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      resolve_path_failed(handle, folder->path)) {
    CloseHandle(handle);
    folder->~l_folder_handle();
    n_memory::t_allocator::release(folder);
    return t_file::k_no_handle;
  }
  return reinterpret_cast<t_book_folder::t_handle>(folder);
}

// What a held folder is opened for: listing it, and opening its entries from it.
constexpr ACCESS_MASK k_folder_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// No deletion shared: the folder keeps its place while it is held.
constexpr ULONG k_folder_share = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE open_root_folder(const wchar_t* path) {
  return CreateFileW(path, k_folder_access, k_folder_share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The entry name (UTF-16, bytes long; 0 bytes: the folder itself) opened from the
// handle of folder, never by a path, so that whatever the folder's path
// names meanwhile does not matter; a link there is opened as itself where
// the system can. None when it cannot be opened, the system's error then
// the thread's last error.
HANDLE open_from(HANDLE folder, wchar_t* name, std::uint32_t bytes, ACCESS_MASK access, ULONG share, ULONG disposition,
                 ULONG options) {
  if (bytes > 0xfffe) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING text{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes), name};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                 disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// open_from of a CP932 name (one entry, no separator).
HANDLE open_entry(HANDLE folder, const char* name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options) {
  t_wide wide;
  if (!name || !*name || wide.assign_failed(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  return open_from(folder, wide.buffer(), wide.length() * sizeof(wchar_t), access, share, disposition, options);
}

// Whether handle is the folder that is the entry name (CP932) of parent:
// itself a folder and no reparse point, on the parent's volume, and of the
// identity that the parent's own listing shows for that name, which is no
// reparse point either. Windows opens a link as itself when asked, so the
// handle alone tells; Wine follows the link whatever is asked and names the
// handle by its path at a later moment, so only the parent's listing,
// which reads the parent itself, tells what the entry is. The listing is
// asked of a handle of its own (a pattern stays with the handle it is
// given to). A file system that keeps no identities (0) shows the kind alone.
bool entry_of(HANDLE parent, const char* name, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info, above;
  if (!GetFileInformationByHandle(handle, &info) || !GetFileInformationByHandle(parent, &above) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      info.dwVolumeSerialNumber != above.dwVolumeSerialNumber) {
    return false;
  }
  t_wide pattern;
  if (pattern.assign_failed(name) || pattern.length() == 0 || pattern.length() > 255) return false;
  wchar_t itself[1] = {0};
  HANDLE again = open_from(parent, itself, 0, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           FILE_OPEN, FILE_DIRECTORY_FILE);
  if (again == INVALID_HANDLE_VALUE) return false;
  // One entry: its record and a name of at most 255 units.
  alignas(8) unsigned char entry[sizeof(FILE_ID_BOTH_DIR_INFO) + 256 * sizeof(wchar_t)];
  UNICODE_STRING text{static_cast<USHORT>(pattern.length() * sizeof(wchar_t)),
                      static_cast<USHORT>(pattern.length() * sizeof(wchar_t)), pattern.buffer()};
  IO_STATUS_BLOCK io;
  NTSTATUS status = NtQueryDirectoryFile(again, nullptr, nullptr, nullptr, &io, entry, sizeof entry,
                                         FileIdBothDirectoryInformation, TRUE, &text, TRUE);
  CloseHandle(again);
  if (!NT_SUCCESS(status)) return false;
  const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(entry);
  std::uint64_t identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  std::uint64_t listed = static_cast<std::uint64_t>(found->FileId.QuadPart);
  return (found->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (listed == identity || listed == 0 || identity == 0);
}

// Whether an open failed with error because there is no such name.
bool no_such_name(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_PATHNAME || error == ERROR_DIRECTORY || error == ERROR_FILENAME_EXCED_RANGE ||
         error == ERROR_CANT_RESOLVE_FILENAME;
}

// Whether the open of path that just failed found nothing to open (a folder
// is no file either), rather than a file it could not open (sharing,
// permission, handles, memory, I/O).
bool nothing_there(const wchar_t* path) {
  DWORD error = GetLastError();
  if (no_such_name(error)) return true;
  // A folder opened as a file answers "access denied".
  DWORD attributes = error == ERROR_ACCESS_DENIED ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The process's part of every temporary name, asked of the system once.
unsigned long process_id() {
  static unsigned long s_pid = GetCurrentProcessId();
  return s_pid;
}

// A temporary name of this process not given before; only the thread that
// prepares writes calls it.
void temporary_name(char (&name)[64]) {
  static unsigned long s_counter = 0;
  std::snprintf(name, sizeof name, "%s%lu-%lu", t_book_folder::k_temporary_prefix, process_id(), ++s_counter);
}

// A new temporary in folder, its path in path; none when it cannot be made.
HANDLE make_temporary(const l_folder_handle& folder, t_wide& path) {
  char name[64];
  temporary_name(name);
  if (child_path_failed(path, folder, name)) return INVALID_HANDLE_VALUE;
  return CreateFileW(path.chars(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Longest path a prepared write composes, in UTF-16 units with the terminator.
constexpr int k_path_room = 32768;

// folder, a separator, then the CP932 name, into out; true when it does not fit.
// System calls alone: any thread may call it.
bool compose_failed(wchar_t* out, const l_folder_handle& folder, const char* name) {
  std::uint32_t n = folder.path.length();
  if (n + 2 >= static_cast<std::uint32_t>(k_path_room)) return true;
  n_memory::memory_copy(out, folder.path.chars(), n * sizeof(wchar_t));
  out[n++] = L'\\';
  int length = static_cast<int>(n_character::text_len(name));
  int made = length == 0 ? 0
                         : MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, name, length, out + n,
                                               k_path_room - 1 - static_cast<int>(n));
  if (made <= 0) return true;
  made = n_frame::restore_user_units(out + n, made, k_path_room - 1 - static_cast<int>(n));
  if (made < 0) return true;
  out[n + static_cast<std::uint32_t>(made)] = 0;
  return false;
}

bool write_all_failed(HANDLE handle, const char* bytes, std::uint32_t count) {
  while (count > 0) {
    DWORD n = 0;
    if (!WriteFile(handle, bytes, count, &n, nullptr) || n == 0) return true;
    bytes += n;
    count -= n;
  }
  return false;
}

// Whether a rename over target just refused with error only because a handle
// is open on it: target is a file that may be replaced (no folder, not
// read-only), refused as in use.
bool held_open(const wchar_t* target, DWORD error) {
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
  DWORD attributes = GetFileAttributesW(target);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Bytes of one copy step; the compile thread's stack is copied at every
// switch, so the block is not on the stack.
char g_copy_block[64 * 1024];

// Blocks of a comparison, of the thread that compares (writers compare too).
constexpr DWORD k_compared = 16 * 1024;
thread_local char t_compared[2][k_compared];

// Reads up to count bytes into block until all came or the file ended; the
// bytes read, or -1 on an error.
std::int64_t read_all(HANDLE handle, char* block, DWORD count) {
  DWORD got = 0;
  while (got < count) {
    DWORD n = 0;
    if (!ReadFile(handle, block + got, count - got, &n, nullptr)) return -1;
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The file at path opened for reading when it is a file of one name and
// size bytes, itself and no link (a reparse point, or a name the system
// resolves to another place) (a link, a file of several names, anything
// else: none, so that it is replaced as ever).
HANDLE open_alike(const wchar_t* path, std::uint64_t size) {
  HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info;
  std::uint64_t have = 0;
  bool alike = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
  if (alike) have = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (!alike || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      info.nNumberOfLinks != 1 || have != size) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  t_wide resolved;
  if (resolve_path_failed(handle, resolved) || !same_text(resolved.chars(), -1, path, -1)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Whether the open file holds exactly count bytes equal to bytes (or, with
// other, to other's first count bytes), read from the start.
bool holds_same(HANDLE file, const char* bytes, HANDLE other, std::uint64_t count) {
  for (std::uint64_t at = 0; at < count;) {
    DWORD want = count - at < k_compared ? static_cast<DWORD>(count - at) : k_compared;
    if (read_all(file, t_compared[0], want) != want) return false;
    const char* expected = bytes ? bytes + at : t_compared[1];
    if (!bytes && read_all(other, t_compared[1], want) != want) return false;
    if (std::memcmp(t_compared[0], expected, want) != 0) return false;
    at += want;
  }
  char after = 0;
  return bytes ? read_all(file, &after, 1) == 0 : true;
}

}  // namespace

// Windows resolves beneath nothing, so nothing answers EAGAIN.
void t_book_folder::answer_again(unsigned) {}

void t_book_folder::close_handle(t_handle handle) {
  l_folder_handle* folder = folder_of(handle);
  CloseHandle(folder->handle);
  folder->~l_folder_handle();
  n_memory::t_allocator::release(folder);
}

t_book_folder::t_handle t_book_folder::open_root(const char* text, bool make) {
  t_wide path;
  if (!text || path.assign_failed(text)) return t_file::k_no_handle;
  // The root was named by the user: links and all.
  HANDLE handle = open_root_folder(path.chars());
  if (handle == INVALID_HANDLE_VALUE && make) {
    t_string os;
    if (!to_os_path_failed(os, text)) make_os_folders_failed(os.chars());
    handle = open_root_folder(path.chars());
  }
  return handle == INVALID_HANDLE_VALUE ? t_file::k_no_handle : keep_folder(handle);
}

t_book_folder::t_handle t_book_folder::open_below(t_handle folder, const char* piece, bool make) {
  const l_folder_handle& parent = *folder_of(folder);
  t_wide path;
  if (child_path_failed(path, parent, piece)) return t_file::k_no_handle;
  // From the parent's handle, made there when asked; what the parent's path
  // names meanwhile (another process may rename under Wine) plays no part.
  HANDLE handle = open_entry(parent.handle, piece, k_folder_access, k_folder_share, make ? FILE_OPEN_IF : FILE_OPEN,
                             FILE_DIRECTORY_FILE);
  if (handle == INVALID_HANDLE_VALUE) return t_file::k_no_handle;
  if (!entry_of(parent.handle, piece, handle)) {
    CloseHandle(handle);
    return t_file::k_no_handle;
  }
  t_handle kept = keep_folder(handle);
  if (kept == t_file::k_no_handle) return kept;
  // Resolved anywhere else than the parent's own place and name, it is a link.
  const t_wide& resolved = folder_of(kept)->path;
  if (!same_text(resolved.chars(), -1, path.chars(), -1)) {
    close_handle(kept);
    return t_file::k_no_handle;
  }
  return kept;
}

namespace {

// Entries of a listing by handle; not on the compile thread's stack.
alignas(8) thread_local unsigned char g_listing[64 * 1024];

}  // namespace

bool t_book_folder::empty_after_stale_removed(t_handle folder) {
  struct l_sweep {
    t_handle folder;
    bool empty;
  } sweep{folder, true};
  bool listed = !list_in_failed(
      folder,
      [](void* context, const char* name) {
        auto& sweep = *static_cast<l_sweep*>(context);
        const char* prefix = k_temporary_prefix;
        const char* at = name;
        while (*prefix && *at == *prefix) ++prefix, ++at;
        if (!*prefix && *at) {
          remove_in(sweep.folder, name);
        } else {
          sweep.empty = false;
        }
      },
      &sweep);
  return listed && sweep.empty;
}

bool t_book_folder::list_in_failed(t_handle folder, l_listed found, void* context) {
  HANDLE handle = folder_of(folder)->handle;
  // The folder's own handle is listed: whatever its path names meanwhile.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  t_string name;
  for (;;) {
    if (!GetFileInformationByHandleEx(handle, kind, g_listing, sizeof g_listing)) {
      return GetLastError() != ERROR_NO_MORE_FILES;
    }
    kind = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(g_listing + offset);
      std::uint32_t units = entry->FileNameLength / sizeof(wchar_t);
      bool dots = (units == 1 && entry->FileName[0] == L'.') ||
                  (units == 2 && entry->FileName[0] == L'.' && entry->FileName[1] == L'.');
      if (!dots && !n_frame::from_wide_failed(name, entry->FileName, static_cast<std::int32_t>(units)) && name.chars()) {
        found(context, name.chars());
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
}

t_book_folder::e_remove t_book_folder::remove_in(t_handle folder, const char* name) {
  const l_folder_handle& place = *folder_of(folder);
  if (!name || !*name) return e_remove::failed;
  // The entry of the held folder itself (a link as itself), opened from the
  // folder's handle, with the right to remove it.
  HANDLE entry = open_entry(place.handle, name, DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
  if (entry == INVALID_HANDLE_VALUE) return no_such_name(GetLastError()) ? e_remove::no_file : e_remove::failed;
  BY_HANDLE_FILE_INFORMATION info;
  t_wide here, resolved;
  e_remove outcome = e_remove::failed;
  if (!GetFileInformationByHandle(entry, &info)) {
    outcome = e_remove::failed;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    outcome = e_remove::no_file;
  } else if (!resolve_path_failed(place.handle, here) && !resolve_path_failed(entry, resolved) &&
             depth_in(here.chars(), resolved.chars(), same_text) == 1) {
    // It lies in the held folder, wherever that is now: it goes by its own
    // handle. (Wine opens a link's target whatever is asked; that resolves
    // elsewhere and stays.)
    FILE_DISPOSITION_INFO gone{TRUE};
    if (SetFileInformationByHandle(entry, FileDispositionInfo, &gone, sizeof gone)) outcome = e_remove::removed;
  }
  CloseHandle(entry);
  return outcome;
}

namespace {

// Opens the file at path (a place below the folder whose resolved path is
// base) for reading into file, confined: it is first opened for its
// attributes alone, which reads nothing and starts no device or pipe; where
// it really lies and what it is are checked on that handle, and only then is
// it opened for reading, through that very handle. share: who else may open
// it meanwhile (reading always; deleting, so that a rename may replace it).
t_book_folder::e_read open_confined(const wchar_t* base, const wchar_t* path, DWORD share, t_file& file) {
  // Links inside are followed; where the file really lies is checked after.
  HANDLE probe = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    return nothing_there(path) ? t_book_folder::e_read::missing : t_book_folder::e_read::unreadable;
  }
  // Not the framework's memory: the site server's threads read through here.
  thread_local wchar_t resolved[k_path_room];
  DWORD got = GetFinalPathNameByHandleW(probe, resolved, k_path_room, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (got == 0 || got >= static_cast<DWORD>(k_path_room)) {
    CloseHandle(probe);
    return t_book_folder::e_read::unreadable;  // where it lies cannot be told
  }
  while (got > 0 && resolved[got - 1] == L'\\') resolved[--got] = 0;
  if (!lies_below(base, resolved, same_text)) {
    CloseHandle(probe);
    return t_book_folder::e_read::outside;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // A folder, device, pipe or console is no file to read.
  if (GetFileType(probe) != FILE_TYPE_DISK || !GetFileInformationByHandle(probe, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(probe);
    return t_book_folder::e_read::missing;
  }
  HANDLE handle = ReOpenFile(probe, GENERIC_READ, share, FILE_FLAG_RANDOM_ACCESS);
  CloseHandle(probe);
  if (handle == INVALID_HANDLE_VALUE) return t_book_folder::e_read::unreadable;
  file.adopt(reinterpret_cast<t_book_folder::t_handle>(handle), {t_file::kind_file, info.nFileSizeLow}, t_file::open_read);
  return t_book_folder::e_read::opened;
}

}  // namespace

t_book_folder::e_read t_book_folder::open_beneath(t_handle root, const char* text, t_file& file) {
  const l_folder_handle& base = *folder_of(root);
  t_wide relative;
  if (!text || relative.assign_failed(text)) return e_read::missing;
  // A value that starts with a separator still names a file below the root.
  wchar_t* rest = relative.buffer();
  if (!rest) return e_read::missing;
  if (resolve_pieces_failed(rest)) return e_read::outside;
  if (!*rest) return e_read::missing;
  t_wide path;
  if (path.append_failed(base.path.chars()) || path.append_failed(L"\\") || path.append_failed(rest)) return e_read::missing;
  return open_confined(base.path.chars(), path.chars(), FILE_SHARE_READ, file);
}

t_book_folder::e_read t_book_folder::read_below(t_handle root, const char* os_text, t_file& file) {
  const l_folder_handle& base = *folder_of(root);
  // Another thread's: nothing of the framework's memory.
  thread_local wchar_t path[k_path_room];
  std::uint32_t n = base.path.length();
  if (!os_text || n + 2 >= static_cast<std::uint32_t>(k_path_room)) return e_read::missing;
  n_memory::memory_copy(path, base.path.chars(), n * sizeof(wchar_t));
  path[n++] = L'\\';
  while (*os_text == '/') ++os_text;
  int length = static_cast<int>(std::strlen(os_text));
  int made = length == 0 ? 0
                         : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, os_text, length, path + n,
                                               k_path_room - 1 - static_cast<int>(n));
  if (made <= 0) return e_read::missing;
  path[n + static_cast<std::uint32_t>(made)] = 0;
  wchar_t* rest = path + n;
  if (resolve_pieces_failed(rest)) return e_read::outside;
  if (!*rest) return e_read::missing;
  // A file being sent may be replaced meanwhile by the compile's rename.
  return open_confined(base.path.chars(), path, FILE_SHARE_READ | FILE_SHARE_DELETE, file);
}

bool t_book_folder::prepare_in_failed(t_handle, const char* name, t_prepared& write) {
  t_wide form;
  std::size_t length = name ? n_character::text_len(name) : 0;
  if (!name || length == 0 || length >= sizeof write.name || form.assign_failed(name)) return true;
  n_memory::memory_copy(write.name, name, length + 1);
  temporary_name(write.temporary);
  return false;
}

t_book_folder::e_write t_book_folder::write_prepared(t_prepared& write, const void* bytes, std::uint32_t count) {
  if (write.folder == t_file::k_no_handle) return e_write::not_opened;
  const l_folder_handle& place = *folder_of(write.folder);
  // Windows has no file without a name: every write goes by a named temporary.
  write.needed_name = true;
  thread_local wchar_t target[k_path_room];
  thread_local wchar_t temporary[k_path_room];
  write.held = false;
  if (compose_failed(target, place, write.name) || compose_failed(temporary, place, write.temporary)) return e_write::not_opened;
  // A file that already holds these bytes stays as it is: its identity and its times.
  HANDLE alike = write.absent ? INVALID_HANDLE_VALUE : open_alike(target, count);
  if (alike != INVALID_HANDLE_VALUE) {
    bool same = holds_same(alike, static_cast<const char*>(bytes), INVALID_HANDLE_VALUE, count);
    CloseHandle(alike);
    if (same) return e_write::kept;
  }
  // A name taken (a stale file of an earlier process of the same id) gets a
  // letter more, kept in the write's own name for finish_held.
  std::size_t end = 0;
  while (temporary[end]) ++end;
  std::size_t own_end = n_character::text_len(write.temporary);
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (char attempt = 'a'; attempt <= 'q' && end + 2 < k_path_room && own_end + 1 < sizeof write.temporary; ++attempt) {
    handle = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
    temporary[end] = static_cast<wchar_t>(attempt);
    temporary[end + 1] = 0;
    write.temporary[own_end] = attempt;
    write.temporary[own_end + 1] = 0;
  }
  if (handle == INVALID_HANDLE_VALUE) return e_write::not_opened;
  bool written = !write_all_failed(handle, static_cast<const char*>(bytes), count);
  if (!CloseHandle(handle)) written = false;
  if (!written) {
    DeleteFileW(temporary);
    return e_write::not_written;
  }
  // The name is replaced, whatever it was: a link, a file of several names.
  if (MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING)) return e_write::written;
  if (held_open(target, GetLastError())) {
    // Another handle on the name (the compile's own look at a file of its
    // site) refuses the rename until it closes: the preparing thread ends it.
    write.held = true;
    return e_write::not_opened;
  }
  DeleteFileW(temporary);
  return e_write::not_opened;
}

t_book_folder::e_write t_book_folder::finish_held(t_prepared& write) {
  write.held = false;
  if (write.folder == t_file::k_no_handle) return e_write::not_opened;
  const l_folder_handle& place = *folder_of(write.folder);
  thread_local wchar_t target[k_path_room];
  thread_local wchar_t temporary[k_path_room];
  if (compose_failed(target, place, write.name) || compose_failed(temporary, place, write.temporary)) return e_write::not_opened;
  if (MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING)) return e_write::written;
  DeleteFileW(temporary);
  return e_write::not_opened;
}

bool t_book_folder::lies_in(t_handle folder, t_handle file) {
  t_wide resolved;
  if (resolve_path_failed(reinterpret_cast<HANDLE>(file), resolved)) return true;
  return lies_below(folder_of(folder)->path.chars(), resolved.chars(), same_text);
}

bool t_book_folder::names(const t_prepared& write, t_handle folder, const char* name) {
  if (write.folder != folder || !name) return false;
  const char* other = write.name;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *name && fold(*name) == fold(*other); ++name, ++other) {
  }
  return *name == 0 && *other == 0;
}

t_book_folder::e_lock t_book_folder::lock_folder(t_handle folder, bool wait, t_handle& lock) {
  // A mutex named by the folder's identity: Windows locks no folder, and a
  // mutex whose holder ends is given to the next one that waits.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(folder_of(folder)->handle, &info)) return e_lock::failed;
  wchar_t name[96];
  _snwprintf(name, 95, L"Local\\yqtb_html-site-%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
             info.nFileIndexLow);
  name[95] = 0;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (!mutex) return e_lock::failed;
  DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    lock = reinterpret_cast<t_handle>(mutex);
    return e_lock::locked;
  }
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? e_lock::busy : e_lock::failed;
}

void t_book_folder::unlock_folder(t_handle lock) {
  HANDLE mutex = reinterpret_cast<HANDLE>(lock);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

t_book_folder::e_copy t_book_folder::copy_in(t_file& input, t_handle folder, const char* name, bool always) {
  const l_folder_handle& place = *folder_of(folder);
  t_wide target;
  if (child_path_failed(target, place, name)) return e_copy::failed;
  HANDLE in = reinterpret_cast<HANDLE>(input.handle());

  // The destination is judged by its name: a link there is never followed.
  WIN32_FILE_ATTRIBUTE_DATA to;
  bool replace_link = false;
  if (GetFileAttributesExW(target.chars(), GetFileExInfoStandard, &to)) {
    if (n_win32::is_link(target.chars(), to.dwFileAttributes)) {
      // Where the link cannot be removed as itself (a system that would
      // remove what it leads to), the copy is renamed over it instead.
      replace_link = n_win32::remove_link_failed(target.chars());
    } else {
      // A copy made before has the source's size and time, and was made
      // after the source's time: it is kept without a look at its bytes.
      // Otherwise the bytes decide (a picture edited in place keeps its
      // size; one edited within the copy's own clock step keeps its time);
      // copied always, they decide too.
      t_file_facts facts;
      bool known = !t_file::facts_failed(input.handle(), facts);
      auto nanoseconds = [](const FILETIME& time) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100;
      };
      std::uint64_t have = (static_cast<std::uint64_t>(to.nFileSizeHigh) << 32) | to.nFileSizeLow;
      bool same_size = known && !(to.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && have == facts.size;
      bool copied_after = nanoseconds(to.ftCreationTime) > facts.modified;
      if (same_size && nanoseconds(to.ftLastWriteTime) == facts.modified && copied_after && !always) return e_copy::kept;
      HANDLE alike = same_size ? open_alike(target.chars(), facts.size) : INVALID_HANDLE_VALUE;
      if (alike != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER start{};
        bool same = holds_same(alike, nullptr, in, facts.size);
        CloseHandle(alike);
        SetFilePointerEx(in, start, nullptr, FILE_BEGIN);
        if (same) return e_copy::kept;
      }
      if (!DeleteFileW(target.chars())) return e_copy::destination_in_use;
    }
  }

  t_wide temporary;
  HANDLE out = make_temporary(place, temporary);
  if (out == INVALID_HANDLE_VALUE) return e_copy::failed;
  bool failed = false;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, g_copy_block, sizeof g_copy_block, &n, nullptr)) failed = true;
    if (failed || n == 0) break;
    if (write_all_failed(out, g_copy_block, n)) {
      failed = true;
      break;
    }
  }
  FILETIME created, accessed, modified;
  if (!failed && GetFileTime(in, &created, &accessed, &modified)) SetFileTime(out, nullptr, &accessed, &modified);
  if (!CloseHandle(out)) failed = true;
  // A destination that appeared meanwhile is not replaced; a link is, by its name.
  DWORD replace = 0;
  if (replace_link && n_win32::is_link(target.chars(), GetFileAttributesW(target.chars()))) {
    replace = MOVEFILE_REPLACE_EXISTING;
  }
  if (!failed && MoveFileExW(temporary.chars(), target.chars(), replace)) return e_copy::copied;
  DWORD error = GetLastError();
  // A name that is there and answers to nothing is a link that leads nowhere: it goes.
  if (!failed && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) &&
      GetFileAttributesW(target.chars()) == INVALID_FILE_ATTRIBUTES && DeleteFileW(target.chars()) &&
      MoveFileExW(temporary.chars(), target.chars(), 0)) {
    return e_copy::copied;
  }
  error = GetLastError();
  DeleteFileW(temporary.chars());
  if (!failed && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) return e_copy::kept;
  return e_copy::failed;
}

}  // namespace n_files
