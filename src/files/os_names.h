// Names the user gives yqtbc (OS texts, UTF-8) and the files it makes by
// them outside a compile; the system's own paths are t_path and t_file.
#pragma once

#include <cstdint>

#include "frame/array.h"
#include "frame/device.h"
#include "frame/tstring.h"

namespace n_files {

// The program's arguments as OS texts: argv itself on POSIX; on Windows the
// wide command line split as the C runtime splits it, each argument in UTF-8
// (a character that is no valid UTF-16 shows as U+FFFD). The table lives as
// long as the process; argc becomes its count.
char** os_arguments(int& argc, char** argv);

// The separator the OS puts between the components of its paths.
extern const char k_os_separator;
// Whether "/?" alone asks a program for its help, as on Windows.
extern const bool k_os_slash_help;

// The folder of the running program as an OS text, without a separator at
// its end; true when the system cannot tell it.
bool program_folder_failed(n_character::t_string& out);

// os_path made absolute against the working folder the way the system reads
// a relative name; true when the working folder cannot be found.
bool absolute_os_path_failed(n_character::t_string& out, const char* os_path);
// Whether the two OS names lead to one file or folder (the same identity on
// the same volume, links followed); false when either names nothing.
bool same_os_file(const char* a, const char* b);
// The absolute path of an existing file or folder with every link resolved,
// as the system finds it; true when it names nothing.
bool real_os_path_failed(n_character::t_string& out, const char* os_path);
// dir followed by the separator and name; separators at dir's end are dropped
// (but a root's).
void join_os_path(n_character::t_string& out, const char* dir, const char* name);
// Makes the folder dir and its missing parents; true on failure, errno saying why.
bool make_os_folders_failed(const char* dir);

// The file: URL of an absolute OS path (UTF-8): "/" between its pieces, a
// drive after "file:///", a server after "file://"; every byte but ASCII
// letters, digits and "-._~/:" written as %XX. Empty when memory ran out.
void file_url(n_character::t_string& out, const char* os_path);

enum class e_new_file { written, exists, failed };
// Writes size bytes as a new file, never replacing one; failed leaves errno
// saying why and no partial file.
e_new_file write_new_os_file(const char* name, const void* bytes, std::uint32_t size);

// The system's handle of a file yqtbc writes by its OS name.
using t_os_file = std::intptr_t;
// Opens name as a new file for writing, never replacing one (written: opened).
e_new_file open_new_os_file(const char* name, t_os_file& file);
// Writes all size bytes; true on failure, errno saying why.
bool write_os_file_failed(t_os_file file, const void* bytes, std::uint32_t size);
// True when the close reported an error (errno saying why).
bool close_os_file_failed(t_os_file file);
void remove_os_file(const char* name);

// A file written in parts that replaces name whole once it is complete: the
// parts go to a new file beside it, renamed over the name by commit_failed;
// until then, and when it is dropped, the name is left as it was. Parts are
// gathered in a block of its own, so that a text stream may write to it
// piece by piece.
class t_replacing_os_file : public n_frame::t_output {
 public:
  t_replacing_os_file() = default;
  t_replacing_os_file(const t_replacing_os_file&) = delete;
  t_replacing_os_file& operator=(const t_replacing_os_file&) = delete;
  // An uncommitted file goes.
  ~t_replacing_os_file() override;

  // True when the new file cannot be made, errno saying why.
  bool open_failed(const char* name);
  // Takes every byte (count 0 answers -1, the device's "no limit"); a
  // failed write is kept for commit_failed.
  std::int32_t write(const void* bytes, std::uint32_t count) override;
  // The rest written, the file closed and renamed over the name; true on
  // failure of any step (errno saying why), the name then left as it was.
  bool commit_failed();

 private:
  bool flush_failed();
  void drop();

  static constexpr std::uint32_t k_block = 64 * 1024;
  n_character::t_string m_name;
  n_character::t_string m_fresh;
  t_os_file m_file = -1;
  bool m_open = false;
  bool m_failed = false;
  int m_error = 0;
  std::uint32_t m_used = 0;
  n_frame::t_array<unsigned char> m_block;
};
// Writes size bytes as the file name, replacing it whole: a new file beside
// it, renamed over the name (a link at the name is replaced, not followed).
// True on failure, errno saying why; the old file then stays as it was.
bool replace_os_file_failed(const char* name, const void* bytes, std::uint32_t size);
// Renames the file from over to, replacing what is there; on failure from is
// removed and true answered, errno saying why.
bool rename_over_os_file_failed(const char* from, const char* to);

}  // namespace n_files
