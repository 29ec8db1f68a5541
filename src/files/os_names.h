// Names the user gives yqtbc (OS texts, UTF-8) and the files it makes by
// them outside a compile; the system's own paths are t_path and t_file.
#pragma once

#include <cstdint>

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
// Writes size bytes as the file name, replacing it whole: a new file beside
// it, renamed over the name (a link at the name is replaced, not followed).
// True on failure, errno saying why; the old file then stays as it was.
bool replace_os_file_failed(const char* name, const void* bytes, std::uint32_t size);
// Renames the file from over to, replacing what is there; on failure from is
// removed and true answered, errno saying why.
bool rename_over_os_file_failed(const char* from, const char* to);

}  // namespace n_files
