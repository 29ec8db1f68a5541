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
//   compile stopped at any moment leaves every file whole, old or new; a
//   file of one name that already holds the bytes is left as it is.
// A path belongs to a root when its first components are the root's, byte
// for byte; the components below it are values that may hold either
// separator. The handles of the folders are kept until close.
#pragma once

#include <cstdint>

#include "files/file.h"
#include "files/path.h"
#include "frame/list.h"
#include "frame/tstring.h"

// The prefix of every temporary name, as a literal, so that a text built
// from it (the site server's event stream) keeps to the one prefix.
#define YQTB_TEMPORARY_PREFIX ".yqtb-"

namespace n_files {

class t_book_folder {
 public:
  using t_handle = t_file::t_handle;

  // missing: nothing there (or no regular file); unreadable: a file that
  // cannot be opened (permission, descriptors, memory, I/O).
  enum class e_read { opened, missing, outside, unreadable };
  // kept: the file there already held these very bytes and was left as it
  // was (its inode and times); it counts as written.
  enum class e_write { written, kept, not_opened, not_written };
  enum class e_copy { copied, kept, source_missing, source_outside, destination_in_use, failed };

  // Prefix of every temporary name; a compile removes the stale ones it finds.
  static constexpr const char* k_temporary_prefix = YQTB_TEMPORARY_PREFIX;

  // A write whose folder and names are settled, ready to be done on any
  // thread: it holds the folder's handle and the names in the system's own
  // form, so that doing it takes system calls alone.
  struct t_prepared {
    t_handle folder = t_file::k_no_handle;
    char name[1024] = {};      // the file's name in the folder
    char temporary[64] = {};   // the temporary it is written as, when it gets a name
    // Set by prepare: the folder held no file when this compile opened it,
    // so there is nothing at the name to keep (a look there would wait for
    // the writes of the other names).
    bool absent = false;
    // Set by prepare: earlier writes needed a named temporary (their names
    // were taken, or the system has no files without a name), so this one
    // is named from the start (see write_prepared).
    bool named = false;
    // Set by write_prepared for learn: this write needed the named temporary.
    bool needed_name = false;
    // Set by write_prepared: the temporary is whole but the name is held open
    // (Windows renames over no open file); finish_held renames it once more.
    bool held = false;
  };

  // Writes of this folder's files done elsewhere (page writers). Before a
  // read or a copy meets a file of the site that one of them may replace or
  // make, they are settled, so that it sees what a write in place would
  // have left. settle must not call this object.
  class t_writes {
   public:
    virtual ~t_writes() = default;
    // Writes are given whose outcomes were not settled yet.
    virtual bool writes_outstanding() = 0;
    // One of them writes name (CP932) in folder.
    virtual bool writes_to(t_handle folder, const char* name) = 0;
    virtual void settle() = 0;
  };

  // The site's lock: locked; busy (another compile writes the site);
  // failed (it cannot be taken: no folder of the user's own for it, a file
  // system without locks; the writes go on without it); or unlocked (there
  // is no site folder to lock).
  enum class e_lock { locked, busy, failed, unlocked };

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
  // Releases the handles (kept between the files of one compile), and the
  // site's lock with them.
  void close();
  void set_writes(t_writes* writes) { m_writes = writes; }
  // One compile writes a site at a time: an exclusive lock, taken without
  // waiting, the root made when missing, and held until close. Every write
  // and copy takes it, waiting, if it was not taken before; the temporaries
  // found in a folder are swept only under it. Nothing of it is in the site,
  // and no other user can hold it: on POSIX it is a file of mode 0600 named
  // by the root's device and inode in the user's runtime folder
  // ($XDG_RUNTIME_DIR/yqtb_html, else /tmp/yqtb_html-UID); on Windows a
  // mutex of the session named by the root's volume and file index.
  e_lock lock_output();
  // Whether the open file lies below the output root, by where the system
  // says it lies (true where that cannot be told).
  bool in_output(const t_file& file);
  // Whether the prepared write names name (CP932) in folder; names that
  // differ only in the case of ASCII letters count as one.
  static bool names(const t_prepared& write, t_handle folder, const char* name);

  const t_path& source_root() const { return m_source; }
  const t_path& output_root() const { return m_output; }

  // The components of path after root's as one CP932 text joined by "/", or
  // null when path is not made of root's and more, its text lies outside root
  // (place_in) or memory ran out.
  const char* below(const t_path& root, const t_path& path);

  // Opens path for reading into file (which must hold no handle); file then
  // holds kind 2 and the size. Missing: no such regular file (or a device).
  // A link that resolves inside the source root is followed wherever it is
  // written to lead (relative or absolute); outside: it resolves elsewhere.
  e_read open_read(const t_path& path, t_file& file);
  // The bytes become the file at path, through a temporary and a rename;
  // kept when a regular file of one name there already holds them (read
  // through the folder's handle, no link followed). not_opened: the folder,
  // the temporary or the rename failed (also for a path outside the output
  // root); not_written: a write or the close failed.
  e_write write(const t_path& path, const void* bytes, std::uint32_t count);
  // The first half of write: makes and opens the folder of path and settles
  // the names; written, or not_opened as write answers it.
  e_write prepare(const t_path& path, t_prepared& write);
  // The second half: system calls alone, so any thread may do it while the
  // folders are held (hold_folders) or no other call of this object runs.
  // Where the system can, a file whose name is free is written as a file
  // without a name that is then linked in whole, and a taken name is
  // replaced by renaming the named temporary over it.
  static e_write write_prepared(t_prepared& write, const void* bytes, std::uint32_t count);
  // A write that write_prepared left held: renamed over its name now (the
  // thread that prepared it calls this once its own look at the name has
  // closed), or its temporary removed; written or not_opened.
  static e_write finish_held(t_prepared& write);
  // What a write done by write_prepared tells the writes prepared after it.
  void learn(const t_prepared& write) { m_names_taken = m_names_taken || write.needed_name; }
  // While held, no folder handle given to a prepared write is closed and no
  // folder is cleaned of temporaries twice: a handle the cache lets go is
  // kept aside until the hold ends. Releasing the handles ends the hold.
  void hold_folders(bool held);
  // Copies source (below the source root) to destination (below the output
  // root) as a file service does, but by content: an existing destination
  // (a regular file of one name) is kept when it holds the source's bytes,
  // told by its size and time alone where both are the source's (as a copy
  // leaves them), unless always; a link at the destination is removed, never
  // followed; a destination that cannot be removed stays (in use); the copy
  // never replaces a file that appeared meanwhile; no folder is made.
  e_copy copy(const t_path& destination, const t_path& source, bool always);

  // Calls found with each name (CP932) in the output folder at path (the
  // output root or a folder below it), as its handle lists it; true when
  // the folder cannot be reached without following a link.
  using l_listed = void (*)(void* context, const char* name);
  bool list_output_failed(const t_path& folder, l_listed found, void* context);
  // Removes name, a file or a link (never a folder, never what a link leads
  // to), from the output folder at path through its handle.
  enum class e_remove { removed, no_file, failed };
  e_remove remove_output(const t_path& folder, const char* name);

  // Reads by another thread (the site server), apart from the compile's:
  // the handle of the output root (never made, nothing cleaned in it), its
  // own to close with close_reads_root; none when the folder is missing.
  t_handle open_output_for_reads();
  static void close_reads_root(t_handle folder);
  // Opens text (UTF-8, "/" between pieces) below folder for reading,
  // confined as open_read is; file must hold no handle. System calls alone,
  // no memory of the framework: any thread may call it.
  static e_read read_below(t_handle folder, const char* text, t_file& file);

  // Reads check the opened file's real path against the source root instead
  // of asking the kernel to resolve beneath it (what happens by itself where
  // that is not offered).
  static void check_reads_by_real_path(bool on);
  // Tests: the next count confined opens answer as if a rename elsewhere had
  // interrupted them (EAGAIN); nothing where that cannot happen.
  static void answer_again(unsigned count);

 private:
  struct l_folder {
    n_character::t_string name;  // below the output root, "/" between pieces; "" is the root
    t_handle handle = t_file::k_no_handle;
    bool empty = false;  // it held nothing but stale temporaries when it was opened
  };
  static constexpr std::uint32_t k_cached = 16;

  // The handle of the output folder named by the folder pieces of text (all
  // but the last piece, which goes to name), made when make; none on failure.
  // empty, when given, tells whether that folder held nothing when opened.
  t_handle output_folder(const char* text, bool make, n_character::t_string& name, bool* empty = nullptr);
  t_handle source_handle();
  // The output root opened as writes reach it, made when make; not cached.
  t_handle open_output_root(bool make);
  t_handle output_handle(bool make);
  // The output root opened, not locked: kept for the lock's next try.
  t_handle unlocked_output_root(bool make);
  // The root opened for the lock becomes the held one, its temporaries swept.
  void take_output_root(e_lock lock);
  // A read below the source root; a file of the site settles the writes first.
  e_read open_settled(t_handle root, const char* text, t_file& file);
  void release();

  // The platform layer (posix/, win32/).
  static t_handle open_root(const char* text, bool make);
  static t_handle open_below(t_handle folder, const char* piece, bool make);
  // A cache slot's handle goes: closed, or kept aside while held; true when
  // it must stay (held, and no memory to keep it aside).
  bool let_go_failed(l_folder& folder);

  // The handle of the output folder at path (the root or below it); none when
  // it cannot be reached without following a link.
  t_handle held_output_folder(const t_path& folder);
  // Removes the stale temporaries; true when nothing else is in the folder.
  static bool empty_after_stale_removed(t_handle folder);
  static bool list_in_failed(t_handle folder, l_listed found, void* context);
  static e_remove remove_in(t_handle folder, const char* name);
  static e_read open_beneath(t_handle root, const char* text, t_file& file);
  // The names of a write of name into folder; true when name has no form there.
  static bool prepare_in_failed(t_handle folder, const char* name, t_prepared& write);
  static e_copy copy_in(t_file& input, t_handle folder, const char* name, bool always);
  // Whether the open file lies below folder (true where that cannot be told).
  static bool lies_in(t_handle folder, t_handle file);
  // The exclusive lock of the site whose root is folder; wait: until it is
  // free. Where the system needs one, the lock's own handle goes to lock.
  static e_lock lock_folder(t_handle folder, bool wait, t_handle& lock);
  static void unlock_folder(t_handle lock);
  static void close_handle(t_handle handle);

  // The folder of the last write whose name was a plain one, for the next
  // write into that folder: its text, handle and emptiness.
  struct l_last_folder {
    n_character::t_string text;  // its path's text with the separator after it
    std::uint32_t length = 0;
    t_handle handle = t_file::k_no_handle;
    bool empty = false;
  };
  // Whether path is a plain name (below) in the folder of the last write;
  // then write is filled as prepare would fill it.
  bool prepared_in_last_folder(const t_path& path, t_prepared& write);
  void forget_last_folder() { m_last.handle = t_file::k_no_handle; }

  t_path m_source;
  t_path m_output;
  l_last_folder m_last;
  bool m_output_named = false;
  t_handle m_source_handle = t_file::k_no_handle;
  l_folder m_folders[k_cached];  // m_folders[0] is the output root once opened
  std::uint32_t m_next = 1;      // the slot the next folder takes (1 .. k_cached-1)
  bool m_held = false;
  t_handle m_root_probe = t_file::k_no_handle;  // the root opened, its lock not taken yet
  t_handle m_lock_handle = t_file::k_no_handle;
  e_lock m_lock = e_lock::unlocked;
  t_writes* m_writes = nullptr;
  bool m_names_taken = false;  // a write of this compile needed a named temporary
  n_frame::t_list2<l_folder> m_aside;  // folders let go while held, still open and named
  n_character::t_string m_text;
  n_character::t_string m_name;  // the last piece of the path being written
  static inline bool s_real_path_check = false;
};

}  // namespace n_files
