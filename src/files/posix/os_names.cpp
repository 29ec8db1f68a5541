// yqtbc's own OS names on POSIX: arguments, absolute paths, folders it makes.
#include "files/os_names.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "frame/text.h"

namespace n_files {

char** os_arguments(int&, char** argv) { return argv; }

const char k_os_separator = '/';
const bool k_os_slash_help = false;

// readlink writes no terminator, so the text is taken by its length.
bool program_folder_failed(n_character::t_string& out) {
  out.assign("");
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return true;
  while (length > 1 && path[length - 1] != '/') --length;
  // Drops the slash after the folder unless it is the root: "/opt/x/prog" is cut to "/opt/x/" and
  // then "/opt/x", while "/prog" stays "/".
  if (length > 1) --length;
  out.assign(path, static_cast<std::uint32_t>(length));
  return false;
}

// Only puts the working folder in front: "." and ".." parts and links stay as they are, and the
// path need not exist.
bool absolute_os_path_failed(n_character::t_string& out, const char* os_path) {
  out.assign("");
  if (os_path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return true;
    out.assign(cwd);
    out.append("/");
  }
  out.append(os_path);
  return false;
}

bool same_os_file(const char* a, const char* b) {
  struct stat first, second;
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool real_os_path_failed(n_character::t_string& out, const char* os_path) {
  char* real = ::realpath(os_path, nullptr);
  if (!real) return true;
  out.assign(real);
  std::free(real);
  return false;
}

void join_os_path(n_character::t_string& out, const char* dir, const char* name) {
  out.assign(dir);
  std::uint32_t length = out.length();
  while (length > 1 && out.chars()[length - 1] == '/') out.chars()[--length] = 0;
  out.append("/");
  out.append(name);
}

// Makes each leading part in turn: "a/b/c" tries "a", "a/b" and "a/b/c".
bool make_os_folders_failed(const char* dir) {
  n_character::t_string partial;
  const char* p = dir;
  while (*p) {
    // Starting one past p steps over the slash found last time, and over a leading one, so "/a/b"
    // begins with "/a" and not with an empty part.
    const char* slash = p + 1;
    while (*slash && *slash != '/') ++slash;
    partial.assign(dir, static_cast<std::uint32_t>(slash - dir));
    if (partial.length() > 0 && mkdir(partial.chars(), 0777) != 0 && errno != EEXIST) return true;
    if (!*slash) break;
    p = slash;
  }
  // EEXIST is also the answer when a plain file has the name, so the last word is whether dir is a
  // folder now.
  struct stat st;
  return stat(dir, &st) != 0 || !S_ISDIR(st.st_mode);
}

e_new_file open_new_os_file(const char* name, t_os_file& file) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? e_new_file::exists : e_new_file::failed;
  file = fd;
  return e_new_file::written;
}

bool write_os_file_failed(t_os_file file, const void* bytes, std::uint32_t size) {
  std::uint32_t done = 0;
  const char* from = static_cast<const char*>(bytes);
  while (done < size) {
    ssize_t n = ::write(static_cast<int>(file), from + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return true;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return false;
}

bool close_os_file_failed(t_os_file file) { return ::close(static_cast<int>(file)) != 0; }

void remove_os_file(const char* name) { ::unlink(name); }

// On failure from is deleted as well, so the caller must not count on it for a second try.
bool rename_over_os_file_failed(const char* from, const char* to) {
  if (::rename(from, to) == 0) return false;
  int saved = errno;
  ::unlink(from);
  errno = saved;
  return true;
}

}  // namespace n_files
