// t_book_folder: the two folders of a compile, and the only way its files
// are read and written. A book comes from anyone's archive, so what lies
// below a root is reached from a handle of that root, never by its name:
// - reads stay below the source root (the document's folder, which may be
//   reached through links the user named): a link inside that stays inside
//   works, nothing outside is opened;
// - writes stay below the output root: folders are made and opened one by
//   one without following links, a file is written as a new temporary
//   ".yqtb-..." in its folder and renamed over its name, so a link or a
//   second hard link at the name is replaced, never written through, and a
//   compile stopped at any moment leaves every file whole, old or new.
// A path belongs to a root when its first components are the root's, byte
// for byte; the components below it are values that may hold either
// separator. The handles of the folders are kept until close.
#pragma once

#include <cstdint>

#include "files/file.h"
#include "files/path.h"
#include "frame/tstring.h"

namespace n_files {

class t_book_folder {
 public:
  using t_handle = t_file::t_handle;

  enum class e_read { opened, missing, outside };
  enum class e_write { written, not_opened, not_written };
  enum class e_copy { copied, kept, source_missing, source_outside, destination_in_use, failed };

  // Prefix of every temporary name; a compile removes the stale ones it finds.
  static constexpr const char* k_temporary_prefix = ".yqtb-";

  t_book_folder() = default;
  t_book_folder(const t_book_folder&) = delete;
  t_book_folder& operator=(const t_book_folder&) = delete;
  ~t_book_folder();

  // The folder reads are confined to; closes every handle.
  void set_source(const t_path& folder);
  // The folder writes are confined to; closes every handle. Not named: it
  // lies below the source root and is made and opened from there without
  // following links. Named (by the user): it is opened as named, links and
  // all, and made when missing; the rules hold below it.
  void set_output(const t_path& folder, bool named);
  // Releases the handles (kept between the files of one compile).
  void close();

  const t_path& source_root() const { return m_source; }
  const t_path& output_root() const { return m_output; }

  // The components of path below root as one CP932 text joined by "/", or
  // null when path does not lie below root (or memory ran out).
  const char* below(const t_path& root, const t_path& path);

  // Opens path for reading into file (which must hold no handle); file then
  // holds kind 2 and the size. Missing: no such regular file (or a device).
  e_read open_read(const t_path& path, t_file& file);
  // The bytes become the file at path, through a temporary and a rename.
  // not_opened: the folder, the temporary or the rename failed (also for a
  // path outside the output root); not_written: a write or the close failed.
  e_write write(const t_path& path, const void* bytes, std::uint32_t count);
  // Copies source (below the source root) to destination (below the output
  // root) as a file service does: an existing destination of the same size
  // is kept unless always; a link at the destination is removed, never
  // followed; a destination that cannot be removed stays (in use); the copy
  // never replaces a file that appeared meanwhile; no folder is made.
  e_copy copy(const t_path& destination, const t_path& source, bool always);

  // Reads check the opened file's real path against the source root instead
  // of asking the kernel to resolve beneath it (what happens by itself where
  // that is not offered).
  static void check_reads_by_real_path(bool on);

 private:
  struct l_folder {
    n_character::t_string name;  // below the output root, "/" between pieces; "" is the root
    t_handle handle = t_file::k_no_handle;
  };
  static constexpr std::uint32_t k_cached = 16;

  // The handle of the output folder named by the folder pieces of text (all
  // but the last piece, which goes to name), made when make; none on failure.
  t_handle output_folder(const char* text, bool make, n_character::t_string& name);
  t_handle source_handle();
  t_handle output_handle(bool make);
  void release();

  // The platform layer (posix/, win32/).
  static t_handle open_root(const char* text, bool make);
  static t_handle open_below(t_handle folder, const char* piece, bool make);
  static void remove_stale(t_handle folder);
  static e_read open_beneath(t_handle root, const char* text, t_file& file);
  static e_write write_in(t_handle folder, const char* name, const void* bytes, std::uint32_t count);
  static e_copy copy_in(t_handle from_root, const char* source, t_handle folder, const char* name, bool always);
  static void close_handle(t_handle handle);

  t_path m_source;
  t_path m_output;
  bool m_output_named = false;
  t_handle m_source_handle = t_file::k_no_handle;
  l_folder m_folders[k_cached];  // m_folders[0] is the output root once opened
  std::uint32_t m_next = 1;      // the slot the next folder takes (1 .. k_cached-1)
  n_character::t_string m_text;
  static inline bool s_real_path_check = false;
};

}  // namespace n_files
