// The file object's system calls on POSIX.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/codepage.h"
#include "files/file.h"
#include "files/posix/descriptors.h"

namespace n_files {

namespace {

using n_character::t_string;

// The OS form of a CP932 name; null when there is none (a null or unconvertible name).
const char* os_form(t_string& out, const char* name) {
  // The path returned lies inside out, so the caller's string must outlive each system call that
  // uses it.
  if (!name || to_os_path_failed(out, name)) return nullptr;
  return out.chars();
}

int descriptor(t_file::t_handle handle) { return static_cast<int>(handle); }

}  // namespace

void t_file::close_handle(t_handle handle) { ::close(descriptor(handle)); }

// Short reads are joined, so a positive result below count means the file ended or an error came
// after some bytes. At the end of the file the result is 0, and a count of 0 may come with a null
// buffer.
std::int64_t t_file::read(void* buffer, std::uint32_t count) {
  if (!is_open() || !(m_access & open_read) || (count && !buffer)) return -1;
  char* at = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::read(descriptor(m_handle), at + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return total ? total : -1;
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  return total;
}

std::int64_t t_file::write(const void* bytes, std::uint32_t count) {
  if (!is_open() || !(m_access & open_write) || (count && !bytes)) return -1;
  const char* from = static_cast<const char*>(bytes);
  std::uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::write(descriptor(m_handle), from + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return total ? total : -1;
    total += static_cast<std::uint32_t>(n);
  }
  return total;
}

bool t_file::facts_failed(t_handle handle, t_file_facts& facts) {
  struct stat st;
  if (::fstat(descriptor(handle), &st) != 0) return true;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  facts.settled = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return false;
}

bool t_file::facts_of_failed(const char* name, t_file_facts& facts) {
  t_string os;
  struct stat st;
  const char* path = os_form(os, name);
  if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  facts.settled = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return false;
}

std::int64_t t_file::read_at(t_handle handle, void* buffer, std::uint32_t count, std::uint64_t offset) {
  char* at = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::pread(descriptor(handle), at + total, count - total, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return total ? total : -1;
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  return total;
}

// stat follows links, so a link to a folder counts as a folder and a dangling link as nothing;
// entry_kind answers for the link itself.
t_file_state t_file::query(const char* name) {
  t_string os;
  struct stat st;
  const char* path = os_form(os, name);
  if (!path || ::stat(path, &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {kind_folder, 0};
  // A device, pipe or socket is no file to load, save or copy: a template
  // naming /dev/zero would otherwise be read without end.
  if (!S_ISREG(st.st_mode)) return {};
  return {kind_file, static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size))};
}

// With lstat a link is kind_file even when it leads to a folder, which matches the calls that
// remove it: unlink takes a link, rmdir does not.
std::uint32_t t_file::entry_kind(const char* name) {
  t_string os;
  struct stat st;
  const char* path = os_form(os, name);
  if (!path || ::lstat(path, &st) != 0) return kind_none;
  return S_ISDIR(st.st_mode) ? kind_folder : kind_file;
}

// Makes the last folder of the path only, and reports nothing; a caller that needs to know has to
// query.
void t_file::make_folder(const char* name) {
  t_string os;
  if (const char* path = os_form(os, name)) ::mkdir(path, 0777);
}

void t_file::remove_folder(const char* name) {
  t_string os;
  if (const char* path = os_form(os, name)) ::rmdir(path);
}

void t_file::remove_file(const char* name) {
  t_string os;
  if (const char* path = os_form(os, name)) ::unlink(path);
}

t_file::t_handle t_file::open_file(const char* name, std::uint8_t flags) {
  t_string os;
  const char* path = os_form(os, name);
  if (!path) return k_no_handle;
  bool read = flags & open_read;
  bool write = flags & open_write;
  int mode;
  if (flags & open_create) {
    // Truncation needs a writable handle; the granted access is kept apart.
    mode = O_CREAT | O_TRUNC | (read ? O_RDWR : O_WRONLY);
  } else if (read || write) {
    // Without open_create the file must already exist and keeps its contents.
    mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  } else {
    mode = O_PATH;  // no access asked: a handle that only names the file
  }
  // Non-blocking while opening, so that a FIFO cannot hang the open.
  int handle = ::open(path, mode | O_CLOEXEC | O_NONBLOCK, 0666);
  if (handle < 0) return k_no_handle;
  struct stat st;
  // The check is made on the open descriptor, so it holds for the very file the handle names. It
  // is needed because O_RDONLY and O_PATH open folders too.
  if (::fstat(handle, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(handle);  // a folder is not a file
    return k_no_handle;
  }
  // An O_PATH descriptor takes no F_SETFL. For the others blocking is restored, since read and
  // write above retry only EINTR and would take EAGAIN for an error.
  if (!(mode & O_PATH)) {
    int status = ::fcntl(handle, F_GETFL);
    if (status >= 0) ::fcntl(handle, F_SETFL, status & ~O_NONBLOCK);
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_RANDOM);
  }
  return handle;
}

bool t_file::walk_folder_failed(const char* folder_text, l_found found, void* context) {
  t_string os;
  const char* path = os_form(os, folder_text);
  DIR* folder = path ? ::opendir(path) : nullptr;
  if (!folder) return true;
  while (struct dirent* entry = ::readdir(folder)) {
    // The name is in the OS form, not converted back to CP932, and lives in readdir's buffer:
    // found must copy it to keep it.
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    found(context, name);
  }
  ::closedir(folder);
  return false;
}

// The result tells what stands at destination afterwards, not whether a copy was made: when a file
// was already there, its state comes back.
t_file_state t_file::copy_file_new(const char* source, const char* destination) {
  t_string from_os, to_os;
  const char* from = os_form(from_os, source);
  const char* to = os_form(to_os, destination);
  if (!from || !to) return query(destination);
  // O_NOFOLLOW refuses a source that is itself a link, and O_NONBLOCK keeps a FIFO from hanging
  // the open before fstat can reject it.
  int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (in < 0) return query(destination);
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return query(destination);
  }
  // O_EXCL leaves anything already at destination untouched. It also means that past this point
  // the file is one made here, so the unlink after a failed copy cannot remove an older file.
  int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return query(destination);
  }
  // This closes out in every case, so only in is left to close.
  bool failed = n_posix::copy_and_close_failed(in, out, st);
  ::close(in);
  if (failed) ::unlink(to);
  return query(destination);
}

}  // namespace n_files
