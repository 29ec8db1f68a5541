// The book folder's system calls on Linux: folders by descriptor with
// O_NOFOLLOW, reads held by O_PATH first, found by openat2 with
// RESOLVE_BENEATH (or by the real path of the held descriptor where openat2
// will not), then opened through the held descriptor; writes by a temporary and
// renameat, copies moved in with renameat2(RENAME_NOREPLACE) or linkat.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/book_folder.h"
#include "files/codepage.h"
#include "files/posix/descriptors.h"

namespace n_files {

namespace {

using n_character::t_string;

int descriptor(t_book_folder::t_handle handle) { return static_cast<int>(handle); }

// The OS form of a CP932 text; null when it has none.
const char* os_form(t_string& out, const char* text) {
  if (!text || to_os_path_failed(out, text)) return nullptr;
  return out.chars();
}

// The process's part of every temporary name, asked of the system once.
long process_id() {
  static long s_pid = static_cast<long>(::getpid());
  return s_pid;
}

// A temporary name of this process not given before; any thread may ask.
void temporary_name(char (&name)[64]) {
  static std::atomic<unsigned long> s_counter{0};
  unsigned long n = s_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  std::snprintf(name, sizeof name, "%s%ld-%lu", t_book_folder::k_temporary_prefix, process_id(), n);
}

// Opens the temporary named in name, new, in folder; a name that is taken
// (a stale file of an earlier process of the same id) gets a letter more.
// -1 when none can be made. System calls alone: any thread may call it.
int open_temporary(int folder, char (&name)[64], mode_t mode) {
  std::size_t end = std::strlen(name);
  for (char attempt = 'a'; attempt <= 'p'; ++attempt) {
    int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST || end + 2 > sizeof name) return fd;
    name[end] = attempt;
    name[end + 1] = 0;
  }
  return -1;
}

// A new temporary in folder, its name in name; -1 when none can be made.
int make_temporary(int folder, char (&name)[64], mode_t mode) {
  temporary_name(name);
  return open_temporary(folder, name, mode);
}

// Moves the temporary to name unless name exists; EEXIST when it does.
int move_in_new(int folder, const char* temporary, const char* name) {
  if (::renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second name, then the temporary goes.
  if (::linkat(folder, temporary, folder, name, 0) != 0) return errno;
  ::unlinkat(folder, temporary, 0);
  return 0;
}

// The path of an open descriptor as the kernel knows it; true without /proc.
bool real_path_failed(int fd, char (&out)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, out, sizeof out - 1);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof out - 1)) return true;
  out[n] = 0;
  return false;
}

// Whether the open descriptor fd lies below root, by their real paths;
// -1 when they cannot be told (no /proc).
int real_path_below(int root, int fd) {
  thread_local char s_root[4096];
  thread_local char s_file[4096];
  if (real_path_failed(root, s_root) || real_path_failed(fd, s_file)) return -1;
  return place_in(s_root, s_file, e_cut::os_text) == e_place::below;
}

// Times openat2 is asked again when a rename elsewhere made it answer EAGAIN;
// past that the real path decides.
constexpr int k_beneath_attempts = 8;

// Answers of EAGAIN the next openat2 calls give (the test seam).
unsigned g_again_answers = 0;

long open_beneath_call(int root, const char* text, open_how& how) {
  if (g_again_answers > 0) {
    --g_again_answers;
    errno = EAGAIN;
    return -1;
  }
  return ::syscall(SYS_openat2, root, text, &how, sizeof how);
}

// The regular file held by the O_PATH descriptor place, opened for reading
// through that descriptor (its /proc entry leads to that very file, not
// to whatever its name leads to now): -1 with errno set when it cannot be.
int reopen_for_reading(int place) {
  char entry[64];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", place);
  return ::open(entry, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// Opens text below root for reading: -1 with errno set when it cannot be
// (EXDEV: it lies outside; ENOENT also for what is no regular file). What
// the name leads to is first held by an O_PATH descriptor, which opens
// nothing (no device starts, no FIFO is opened): the kernel resolves it
// beneath the root where it can; where it will not (a link that is absolute
// or climbs, a rename that keeps interrupting, no openat2) the held file's
// real path decides. Only a regular file found inside is then opened for
// reading, through the held descriptor.
int open_confined(int root, const char* text, bool by_real_path) {
  constexpr int k_place = O_PATH | O_CLOEXEC;
  int place = -1;
  bool beneath = false;
  if (!by_real_path) {
    open_how how{};
    how.flags = k_place;
    how.resolve = RESOLVE_BENEATH;
    for (int attempt = 0; attempt < k_beneath_attempts; ++attempt) {
      place = static_cast<int>(open_beneath_call(root, text, how));
      if (place >= 0 || errno != EAGAIN) break;
    }
    beneath = place >= 0;
    if (place < 0 && errno != ENOSYS && errno != EXDEV && errno != EAGAIN) return -1;
  }
  if (!beneath) {
    place = ::openat(root, text, k_place);
    if (place < 0) return -1;
    int below = real_path_below(root, place);
    if (below != 1) {
      ::close(place);
      errno = below == 0 ? EXDEV : EACCES;
      return -1;
    }
  }
  struct stat st;
  if (::fstat(place, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = errno;
    ::close(place);
    // A folder, device, pipe or socket is no file to read.
    errno = S_ISREG(st.st_mode) ? error : ENOENT;
    return -1;
  }
  int fd = reopen_for_reading(place);
  int error = errno;
  if (fd < 0 && beneath && ::access("/proc/self/fd", F_OK) != 0) {
    // Without /proc the name is resolved beneath the root once more, and
    // what it gives must be the file held.
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH;
    fd = static_cast<int>(open_beneath_call(root, text, how));
    struct stat opened;
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
      ::close(fd);
      fd = -1;
      errno = EAGAIN;
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error = errno;
  }
  ::close(place);
  errno = error;
  return fd;
}

// The file at name in dir, opened for reading through dir, when it is a
// regular file of one name and size bytes (a link, a file of several names,
// anything else: -1, so that it is replaced as ever). No link is followed,
// and nothing is opened before it is looked at: a name of a file outside
// (a hard link) is never opened.
int open_alike(int dir, const char* name, std::uint64_t size) {
  struct stat named;
  if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || static_cast<std::uint64_t>(named.st_size) != size) return -1;
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened;
  // Still the file that was looked at, not one renamed there meanwhile.
  if (::fstat(fd, &opened) != 0 || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev ||
      !S_ISREG(opened.st_mode) || opened.st_nlink != 1 || static_cast<std::uint64_t>(opened.st_size) != size) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the file at name in dir already is a regular file of one name
// holding exactly these bytes: one look at the name (no link followed, so a
// file outside that a hard link names is never opened) and one read of one
// byte more than the page, which tells a file grown or cut since the look.
// The file is not looked at again once opened: a name swapped in between
// the look and the open (a link fails the open, a pipe or device does not
// read) could only be a file of the same bytes kept, which whoever may
// rename in the site can leave there after the compile just as well.
bool holds_already(int dir, const char* name, const void* bytes, std::uint32_t count) {
  struct stat named;
  if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || static_cast<std::uint64_t>(named.st_size) != count) {
    return false;
  }
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool same = n_posix::holds_bytes(fd, static_cast<const char*>(bytes), count);
  ::close(fd);
  return same;
}

// Whether an open that failed with error found nothing to open (rather than
// a file it could not open: permission, descriptors, memory, I/O).
bool nothing_there(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

}  // namespace

void t_book_folder::close_handle(t_handle handle) { ::close(descriptor(handle)); }

void t_book_folder::answer_again(unsigned count) { g_again_answers = count; }

t_book_folder::t_handle t_book_folder::open_root(const char* text, bool make) {
  t_string os;
  const char* path = os_form(os, text);
  if (!path) return t_file::k_no_handle;
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && make) {
    // Every missing folder of the path, shallowest first.
    t_string partial;
    for (const char* slash = std::strchr(path + 1, '/');; slash = std::strchr(slash + 1, '/')) {
      partial.assign(path, static_cast<std::uint32_t>(slash ? slash - path : std::strlen(path)));
      if (partial.chars()) ::mkdir(partial.chars(), 0777);
      if (!slash) break;
    }
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  return fd < 0 ? t_file::k_no_handle : fd;
}

t_book_folder::t_handle t_book_folder::open_below(t_handle folder, const char* piece, bool make) {
  t_string os;
  const char* name = os_form(os, piece);
  if (!name) return t_file::k_no_handle;
  constexpr int k_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(descriptor(folder), name, k_flags);
  if (fd < 0 && errno == ENOENT && make) {
    ::mkdirat(descriptor(folder), name, 0777);
    fd = ::openat(descriptor(folder), name, k_flags);
  }
  return fd < 0 ? t_file::k_no_handle : fd;
}

bool t_book_folder::empty_after_stale_removed(t_handle folder) {
  int listing = ::openat(descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  std::size_t prefix = std::strlen(k_temporary_prefix);
  bool empty = true;
  while (struct dirent* entry = ::readdir(entries)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, k_temporary_prefix, prefix) == 0 && name[prefix]) {
      ::unlinkat(descriptor(folder), name, 0);
    } else if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) {
      empty = false;
    }
  }
  ::closedir(entries);
  return empty;
}

bool t_book_folder::list_in_failed(t_handle folder, l_listed found, void* context) {
  // A description of its own, so that the held one keeps its place.
  int listing = ::openat(descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) ::close(listing);
    return true;
  }
  t_string name;
  while (struct dirent* entry = ::readdir(entries)) {
    const char* os = entry->d_name;
    if (os[0] == '.' && (os[1] == 0 || (os[1] == '.' && os[2] == 0))) continue;
    // A name without a CP932 form is none the compile gave.
    if (from_os_path_failed(name, os) || !name.chars()) continue;
    found(context, name.chars());
  }
  ::closedir(entries);
  return false;
}

t_book_folder::e_remove t_book_folder::remove_in(t_handle folder, const char* name) {
  t_string os;
  const char* target = os_form(os, name);
  if (!target || std::strchr(target, '/')) return e_remove::failed;
  struct stat st;
  if (::fstatat(descriptor(folder), target, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? e_remove::no_file : e_remove::failed;
  }
  if (S_ISDIR(st.st_mode)) return e_remove::no_file;
  if (::unlinkat(descriptor(folder), target, 0) == 0) return e_remove::removed;
  return errno == ENOENT ? e_remove::no_file : e_remove::failed;
}

t_book_folder::e_read t_book_folder::open_beneath(t_handle root, const char* text, t_file& file) {
  t_string os;
  const char* path = os_form(os, text);
  if (!path) return e_read::missing;
  return read_below(root, path, file);
}

t_book_folder::e_read t_book_folder::read_below(t_handle root, const char* path, t_file& file) {
  // A value that starts with a separator still names a file below the root.
  while (*path == '/') ++path;
  if (!*path) return e_read::missing;
  int fd = open_confined(descriptor(root), path, s_real_path_check);
  if (fd < 0) {
    if (errno == EXDEV) return e_read::outside;
    return nothing_there(errno) ? e_read::missing : e_read::unreadable;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return e_read::unreadable;
  }
  file.adopt(fd, {t_file::kind_file, static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size))},
             t_file::open_read);
  return e_read::opened;
}

bool t_book_folder::prepare_in_failed(t_handle, const char* name, t_prepared& write) {
  // A name of ASCII alone but the backslash is its own OS form.
  std::size_t length = 0;
  auto plain = [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80 && c != '\\'; };
  while (name && length < sizeof write.name && plain(name[length])) ++length;
  if (name && name[length] == 0 && length < sizeof write.name) {
    std::memcpy(write.name, name, length + 1);
  } else {
    t_string os;
    const char* target = os_form(os, name);
    length = target ? std::strlen(target) : 0;
    if (!target || length >= sizeof write.name) return true;
    std::memcpy(write.name, target, length + 1);
  }
  // The temporary gets its name when a write needs one.
  write.temporary[0] = 0;
  return false;
}

namespace {

// Whether the unnamed file's open failed because the system does not offer it.
bool unnamed_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Whether linking by the descriptor itself is refused here (a system that
// allows it only with a capability); then the /proc entry is used.
std::atomic<bool> g_link_by_entry{false};

// Gives the open file fd the name in dir, which must be free: by its
// descriptor where the system lets the file's opener do that (no path to
// walk), else through its /proc entry. 0, or the error (EEXIST: taken).
int link_in(int fd, int dir, const char* name) {
  if (!g_link_by_entry.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // Refused for lack of a capability (ENOENT), or not offered at all.
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
    g_link_by_entry.store(true, std::memory_order_relaxed);
  }
  char entry[64];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, entry, dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

}  // namespace

t_book_folder::e_write t_book_folder::write_prepared(t_prepared& write, const void* bytes, std::uint32_t count) {
  int dir = descriptor(write.folder);
  if (dir < 0) return e_write::not_opened;
  write.needed_name = false;
  write.held = false;
  // A file that already holds these bytes stays as it is: its inode and its times.
  if (!write.absent && holds_already(dir, write.name, bytes, count)) return e_write::kept;
  if (!write.named) {
    // A file without a name holds the bytes until it is linked in whole: no
    // temporary is ever seen, and a link at the name makes linkat fail.
    int fd = ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd >= 0) {
      bool written = !n_posix::write_all_failed(fd, static_cast<const char*>(bytes), count);
      int linked = written ? link_in(fd, dir, write.name) : 0;
      if (::close(fd) != 0) written = false;
      if (!written) return e_write::not_written;
      if (linked == 0) return e_write::written;
      // A taken name, or no way to link it: the named temporary replaces it.
    } else if (!unnamed_unsupported(errno)) {
      return e_write::not_opened;
    }
    write.needed_name = true;
  }
  if (!write.temporary[0]) temporary_name(write.temporary);
  char temporary[64];
  std::memcpy(temporary, write.temporary, sizeof temporary);
  int fd = open_temporary(dir, temporary, 0666);
  if (fd < 0) return e_write::not_opened;
  bool written = !n_posix::write_all_failed(fd, static_cast<const char*>(bytes), count);
  if (::close(fd) != 0) written = false;
  if (!written) {
    ::unlinkat(dir, temporary, 0);
    return e_write::not_written;
  }
  // The name is replaced, whatever it was: a link, a file of several names.
  if (::renameat(dir, temporary, dir, write.name) != 0) {
    ::unlinkat(dir, temporary, 0);
    return e_write::not_opened;
  }
  return e_write::written;
}

// A rename over an open file works here: no write is ever left held.
t_book_folder::e_write t_book_folder::finish_held(t_prepared&) { return e_write::not_opened; }

bool t_book_folder::lies_in(t_handle folder, t_handle file) {
  return real_path_below(descriptor(folder), descriptor(file)) != 0;
}

bool t_book_folder::names(const t_prepared& write, t_handle folder, const char* name) {
  if (write.folder != folder) return false;
  t_string os;
  const char* form = os_form(os, name);
  return !form || ::strcasecmp(form, write.name) == 0;
}

namespace {

// Whether the open folder is this user's own and nobody else may add to it.
bool is_private_folder(int folder) {
  struct stat st;
  return ::fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The folder of this user's site locks, made when missing: "yqtb_html" in
// the user's runtime folder ($XDG_RUNTIME_DIR), or where none is set
// "yqtb_html-UID" in /tmp; only a folder of the user's own that no one else
// may write to, reached without a link. -1 when there is none.
int lock_folder_of_user() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  char name[48] = "yqtb_html";
  int base = -1;
  if (runtime && *runtime) {
    if (runtime[0] != '/') return -1;
    base = ::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    std::snprintf(name, sizeof name, "yqtb_html-%lu", static_cast<unsigned long>(::geteuid()));
    base = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (base < 0) return -1;
  ::mkdirat(base, name, 0700);
  int folder = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(base);
  if (folder >= 0 && !is_private_folder(folder)) {
    ::close(folder);
    folder = -1;
  }
  return folder;
}

}  // namespace

t_book_folder::e_lock t_book_folder::lock_folder(t_handle folder, bool wait, t_handle& lock) {
  // Not the site's folder itself, which anyone who may read the site could
  // lock: a file that only this user can open, named by the folder's device
  // and inode, in a folder of the user's own.
  struct stat site;
  if (::fstat(descriptor(folder), &site) != 0) return e_lock::failed;
  int place = lock_folder_of_user();
  if (place < 0) return e_lock::failed;
  char name[64];
  std::snprintf(name, sizeof name, "site-%llx-%llx.lock", static_cast<unsigned long long>(site.st_dev),
                static_cast<unsigned long long>(site.st_ino));
  // The holder removes the file before it lets go: a lock taken on a file
  // that is no longer the one of that name is let go and taken again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::openat(place, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    struct stat held;
    if (fd < 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
      if (fd >= 0) ::close(fd);
      break;
    }
    // The lock belongs to the file's open description: it goes when that
    // closes, or when the process ends however it ends.
    int taken = 0;
    while ((taken = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    if (taken != 0) {
      bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      ::close(place);
      return busy ? e_lock::busy : e_lock::failed;
    }
    struct stat named;
    if (::fstatat(place, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev) {
      ::close(place);
      lock = fd;
      return e_lock::locked;
    }
    ::close(fd);
  }
  ::close(place);
  return e_lock::failed;
}

void t_book_folder::unlock_folder(t_handle lock) {
  if (lock == t_file::k_no_handle) return;
  // Nothing stays behind: the file goes while it is still held (its folder
  // is the user's own, so its path names it).
  char entry[64], path[4096];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", descriptor(lock));
  ssize_t n = ::readlink(entry, path, sizeof path - 1);
  if (n > 0 && n < static_cast<ssize_t>(sizeof path - 1)) {
    path[n] = 0;
    ::unlink(path);
  }
  ::close(descriptor(lock));
}

t_book_folder::e_copy t_book_folder::copy_in(t_file& input, t_handle folder, const char* name, bool always) {
  t_string os;
  const char* target = os_form(os, name);
  if (!target) return e_copy::failed;
  int dir = descriptor(folder);
  int in = static_cast<int>(input.handle());
  struct stat from;
  if (::fstat(in, &from) != 0) return e_copy::failed;

  // The destination is judged by its name: a link there is never followed.
  struct stat to;
  if (::fstatat(dir, target, &to, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(to.st_mode)) {
      ::unlinkat(dir, target, 0);
    } else if (S_ISREG(to.st_mode) || S_ISDIR(to.st_mode)) {
      // A copy made before has the source's size and time, and was made
      // after the source's time: it is kept without a look at its bytes.
      // Otherwise the bytes decide (a picture edited in place keeps its
      // size; one edited within the copy's own clock step keeps its time);
      // copied always, they decide too.
      bool same_size = S_ISREG(to.st_mode) && to.st_size == from.st_size;
      bool same_time = to.st_mtim.tv_sec == from.st_mtim.tv_sec && to.st_mtim.tv_nsec == from.st_mtim.tv_nsec;
      bool copied_after = to.st_ctim.tv_sec > from.st_mtim.tv_sec ||
                          (to.st_ctim.tv_sec == from.st_mtim.tv_sec && to.st_ctim.tv_nsec > from.st_mtim.tv_nsec);
      if (same_size && same_time && copied_after && !always) return e_copy::kept;
      int alike = same_size ? open_alike(dir, target, static_cast<std::uint64_t>(from.st_size)) : -1;
      if (alike >= 0) {
        bool same = n_posix::same_bytes(in, alike, static_cast<std::size_t>(from.st_size));
        ::close(alike);
        if (same) return e_copy::kept;
      }
      if (::unlinkat(dir, target, 0) != 0) return e_copy::destination_in_use;
    } else {
      return e_copy::failed;  // a device, pipe or socket is no copy to replace
    }
  }

  char temporary[64];
  int out = make_temporary(dir, temporary, from.st_mode & 0777);
  if (out < 0) return e_copy::failed;
  bool failed = n_posix::copy_and_close_failed(in, out, from);
  int moved = failed ? -1 : move_in_new(dir, temporary, target);
  if (moved != 0) ::unlinkat(dir, temporary, 0);
  // A destination that appeared meanwhile is not replaced.
  if (moved == EEXIST) return e_copy::kept;
  return moved == 0 ? e_copy::copied : e_copy::failed;
}

}  // namespace n_files
