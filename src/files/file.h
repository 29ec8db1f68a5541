// The file object: one open file and the outcome of the last operation.
// Names are CP932 texts; they are converted for the OS just before each call,
// and a name that cannot be converted behaves like a missing file.
//
// On POSIX:
// - open_shared and open_exclusive only take part in the rejected
//   combinations; nothing is locked, other processes may open the file.
// - Handles are binary both ways; there is no text mode.
// - A listing gives every entry of the folder (what "*.*" matches), in the
//   order the OS returns them, which is not sorted.
// - Names are case-sensitive: "Page.html" and "page.html" are two files.
// - Opening a folder for reading or writing fails as it does with Windows
//   handles; a FIFO never blocks the open.
#pragma once

#include <cstdint>

#include "files/path.h"
#include "frame/list.h"
#include "frame/tstring.h"

namespace n_files {

struct t_file_state {
  std::uint32_t kind = 0;  // 0 none, 1 folder, 2 file, 3 listing
  std::uint32_t size = 0;  // file: low 32 bits of its size; listing: entries
};

// What the system says of an open file, whole: its size, when its bytes
// last changed, and when the file itself last changed in any way (its times
// set, its name given: POSIX's change time; on Windows, where a copy is a
// new file, its creation). Nanoseconds of the system's clock, in the steps of
// the file system's clock (which may be milliseconds: two changes within one
// step have one time).
struct t_file_facts {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t settled = 0;
};

class t_file {
 public:
  using l_entries = n_frame::t_list1<n_character::t_string, n_memory::t_allocator>;

  static constexpr std::uint8_t open_create = 0x01;
  static constexpr std::uint8_t open_delete = 0x02;
  static constexpr std::uint8_t open_read = 0x04;
  static constexpr std::uint8_t open_write = 0x08;
  static constexpr std::uint8_t open_shared = 0x10;  // sharing has no meaning on POSIX
  static constexpr std::uint8_t open_exclusive = 0x20;
  static constexpr std::uint8_t open_folder = 0x40;
  static constexpr std::uint8_t open_list = 0x80;

  static constexpr std::uint32_t kind_none = 0;
  static constexpr std::uint32_t kind_folder = 1;
  static constexpr std::uint32_t kind_file = 2;
  static constexpr std::uint32_t kind_listing = 3;

  // An open file: a descriptor on POSIX, a Windows handle there; none is -1.
  using t_handle = std::intptr_t;
  static constexpr t_handle k_no_handle = -1;

  t_file() = default;
  t_file(const char* name, std::uint8_t flags);
  t_file(const t_file&) = delete;
  t_file& operator=(const t_file&) = delete;
  virtual ~t_file();

  // Flags 0: query; open_list alone: list; otherwise act on a name or open a
  // file. Rejected (state none, nothing touched): a handle is held,
  // create with delete, shared with exclusive, list with anything, a null name.
  t_file_state open(const char* name, std::uint8_t flags);
  // As above on the path's text; open_create with more than two components
  // first makes the missing folders, open_delete removes a whole tree.
  t_file_state open(const t_path& path, std::uint8_t flags);
  // Closes the handle if there is one; state none.
  void close();
  // Takes over a handle opened elsewhere with the access given (open_read,
  // open_write), as a successful open with that state would leave it.
  void adopt(t_handle handle, t_file_state state, std::uint8_t access);

  bool is_open() const { return m_handle != k_no_handle; }
  t_handle handle() const { return m_handle; }
  t_file_state state() const { return {m_kind, m_size}; }
  // The names (CP932) of the last listing, in the order the OS gave them.
  const l_entries& entries() const { return m_entries; }

  // Reads up to count bytes, fewer only at the end of the file; -1 when the
  // read fails before any byte or no handle is open.
  std::int64_t read(void* buffer, std::uint32_t count);
  // Writes count bytes; returns how many were written, -1 when none could be.
  std::int64_t write(const void* bytes, std::uint32_t count);

  // System calls alone, on a handle of a file opened for reading: any
  // thread may call them.
  // The facts of the open file; true when the system cannot tell them.
  static bool facts_failed(t_handle handle, t_file_facts& facts);
  // The facts of the regular file at name (CP932, links followed); true
  // when there is none or the system cannot tell them.
  static bool facts_of_failed(const char* name, t_file_facts& facts);
  // Reads up to count bytes from offset, fewer only at the end of the file;
  // -1 when the read fails before any byte. Where the system keeps a
  // position for the handle (Windows) it moves.
  static std::int64_t read_at(t_handle handle, void* buffer, std::uint32_t count, std::uint64_t offset);

  // Folder: kind 1; a regular file: kind 2 with the low 32 bits of its size;
  // kind 0 when the name cannot be examined or names a device, pipe or
  // socket. Symbolic links are followed.
  static t_file_state query(const char* name);
  // Whether anything is at the name itself: a link counts as itself, what it
  // leads to is not looked at.
  static bool name_taken(const char* name) { return entry_kind(name) != kind_none; }
  // The system call behind open: with open_folder create and/or remove the
  // folder; with open_delete remove the file; with a null name and a place,
  // close the handle there; otherwise open the file and store its handle in
  // place (left unchanged on failure).
  static void apply(std::uint8_t flags, const char* name, t_handle* place);
  static t_file_state query_after(std::uint8_t flags, const char* name);
  // Makes sure the first n components name a folder, shallowest first;
  // returns true when that failed. The empty root of an absolute path counts
  // as the root folder.
  static bool make_folders(const t_path& path, std::uint32_t n);
  // Fills the entries with every name in the folder but "." and ".." (hidden
  // ones too); kind 3 with the count, or kind 0 when there is none.
  t_file_state list_folder(const char* folder_text);
  // Removes the file or folder tree; a symbolic link is removed, never followed.
  void delete_tree(const t_path& path);
  // Copies source to a destination that must not exist yet; a partial copy
  // is removed. Neither name is followed if it is a link: a link as the
  // source is not copied, one at the destination is not written through.
  // Returns the query of the destination.
  static t_file_state copy_file_new(const char* source, const char* destination);

  // Passes delete_tree makes before it gives up on an entry it cannot remove.
  static constexpr std::uint32_t delete_passes = 3;

 private:
  t_file_state store(t_file_state state) {
    m_kind = state.kind;
    m_size = state.size;
    return state;
  }
  static bool rejected(std::uint8_t flags);

  // Closes what place holds, then place holds handle.
  static void keep_handle(t_handle* place, t_handle handle);

  // The platform layer (posix/, win32/) beside the logic above: one system
  // call per operation; a name without an OS form does nothing.
  static void close_handle(t_handle handle);
  static void make_folder(const char* name);
  static void remove_folder(const char* name);
  static void remove_file(const char* name);
  // Opens the file name as flags ask (create, read, write); k_no_handle on
  // failure, and for a folder or a device.
  static t_handle open_file(const char* name, std::uint8_t flags);
  // The kind of the name itself, a link not followed (a link, device or pipe
  // is kind 2, to be deleted as a file); kind 0 when it does not exist.
  static std::uint32_t entry_kind(const char* name);
  // Calls found with each OS name of the folder but "." and ".."; true when
  // the folder cannot be read.
  using l_found = void (*)(void* context, const char* os_name);
  static bool walk_folder_failed(const char* folder_text, l_found found, void* context);

  t_handle m_handle = k_no_handle;
  std::uint32_t m_kind = 0;
  std::uint32_t m_size = 0;
  l_entries m_entries;
  l_entries::l_node* m_cursor = nullptr;  // entry being visited by delete_tree
  std::uint32_t m_position = 0;
  std::uint8_t m_access = 0;  // open_read / open_write granted to the handle
};

}  // namespace n_files
