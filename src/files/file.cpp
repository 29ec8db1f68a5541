#include "files/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/codepage.h"

namespace n_files {

namespace {

using n_character::t_string;

// The OS form of a CP932 name; null when there is none (a null or unconvertible name).
const char* os_form(t_string& out, const char* name) {
  if (!name || to_os_path(out, name)) return nullptr;
  return out.chars();
}

void close_handle(int handle) {
  if (handle >= 0) ::close(handle);
}

// Bytes of one copy step; the system runs on one thread, and the compile
// thread's stack is copied at every switch, so the block is not on the stack.
char g_copy_block[64 * 1024];

// True when all count bytes went out.
bool write_all(int handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(handle, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

t_file::t_file(const char* name, std::uint8_t flags) { open(name, flags); }

t_file::~t_file() { close(); }

bool t_file::rejected(std::uint8_t flags) {
  return ((flags & open_create) && (flags & open_delete)) ||
         ((flags & open_shared) && (flags & open_exclusive)) || ((flags & open_list) && flags != open_list);
}

t_file_state t_file::open(const char* name, std::uint8_t flags) {
  if (is_open() || rejected(flags) || !name) return store({});
  if (flags == 0) return store(query(name));
  if (flags == open_list) return store(list_folder(name));
  apply(flags, name, &m_handle);
  if (is_open()) m_access = flags & (open_read | open_write);
  // A folder call gives no handle; its outcome shows in the query.
  if (is_open() || (flags & (open_delete | open_folder))) return store(query(name));
  return store({});
}

t_file_state t_file::open(const t_path& path, std::uint8_t flags) {
  if (is_open() || rejected(flags)) return store({});
  if (flags == 0) return store(query(path.prefix_text(0)));
  if (flags & open_list) return store(list_folder(path.folder_text()));
  if (flags & open_delete) {
    delete_tree(path);
    return store(query(path.prefix_text(0)));
  }
  std::uint32_t count = path.component_count();
  if ((flags & open_create) && count > 2) make_folders(path, count - 1);
  apply(flags, path.prefix_text(0), &m_handle);
  if (is_open()) {
    m_access = flags & (open_read | open_write);
  } else if (!(flags & open_folder)) {
    return store({});
  }
  return store(query(path.prefix_text(0)));
}

void t_file::close() {
  close_handle(m_handle);
  m_handle = -1;
  m_access = 0;
  store({});
}

std::int64_t t_file::read(void* buffer, std::uint32_t count) {
  if (!is_open() || !(m_access & open_read) || (count && !buffer)) return -1;
  char* at = static_cast<char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::read(m_handle, at + total, count - total);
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
    ssize_t n = ::write(m_handle, from + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return total ? total : -1;
    total += static_cast<std::uint32_t>(n);
  }
  return total;
}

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

void t_file::apply(std::uint8_t flags, const char* name, int* place) {
  if (!name && place && !(flags & (open_folder | open_delete))) {
    close_handle(*place);
    *place = -1;
    return;
  }
  t_string os;
  const char* path = os_form(os, name);
  if (!path) return;
  if (flags & open_folder) {
    if (flags & open_create) ::mkdir(path, 0777);
    if (flags & open_delete) ::rmdir(path);
    return;
  }
  if (flags & open_delete) {
    ::unlink(path);
    return;
  }
  bool read = flags & open_read;
  bool write = flags & open_write;
  int mode;
  if (flags & open_create) {
    // Truncation needs a writable handle; the granted access is kept apart.
    mode = O_CREAT | O_TRUNC | (read ? O_RDWR : O_WRONLY);
  } else if (read || write) {
    mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  } else {
    mode = O_PATH;  // no access asked: a handle that only names the file
  }
  // Non-blocking while opening, so that a FIFO cannot hang the open.
  int handle = ::open(path, mode | O_CLOEXEC | O_NONBLOCK, 0666);
  if (handle < 0) return;
  struct stat st;
  if (::fstat(handle, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(handle);  // a folder is not a file
    return;
  }
  if (!(mode & O_PATH)) {
    int status = ::fcntl(handle, F_GETFL);
    if (status >= 0) ::fcntl(handle, F_SETFL, status & ~O_NONBLOCK);
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_RANDOM);
  }
  if (!place) {
    ::close(handle);
    return;
  }
  close_handle(*place);
  *place = handle;
}

t_file_state t_file::query_after(std::uint8_t flags, const char* name) {
  apply(flags, name, nullptr);
  return query(name);
}

bool t_file::make_folders(const t_path& path, std::uint32_t n) {
  if (n == 0) return true;
  auto text = [&path, n]() -> const char* {
    const char* prefix = path.prefix_text(n);
    if (n == 1 && prefix && !*prefix) return path.separator();  // the empty root
    return prefix;
  };
  // A folder that exists needs no attempt to make it (one per saved file).
  if (query(text()).kind == kind_folder) return false;
  if (query_after(open_folder | open_create, text()).kind == kind_folder) return false;
  if (make_folders(path, n - 1)) return true;
  return query_after(open_folder | open_create, text()).kind != kind_folder;
}

t_file_state t_file::list_folder(const char* folder_text) {
  m_entries.clear();
  t_string os;
  const char* path = os_form(os, folder_text);
  DIR* folder = path ? ::opendir(path) : nullptr;
  if (!folder) return {};
  std::uint32_t count = 0;
  t_string name;
  while (struct dirent* entry = ::readdir(folder)) {
    const char* found = entry->d_name;
    if (found[0] == '.' && (found[1] == 0 || (found[1] == '.' && found[2] == 0))) continue;
    // A name without a CP932 form cannot be opened here: it is left out.
    if (from_os_name(name, found)) continue;
    l_entries::l_node* tail = m_entries.tail();
    m_entries.push_back(name);
    if (m_entries.tail() != tail) ++count;
  }
  ::closedir(folder);
  if (count == 0) return {};
  return {kind_listing, count};
}

void t_file::delete_tree(const t_path& path) {
  for (std::uint32_t pass = 0; pass < delete_passes; ++pass) {
    t_string os;
    const char* name = os_form(os, path.prefix_text(0));
    if (!name) return;
    ::unlink(name);
    struct stat st;
    if (::lstat(name, &st) != 0) return;
    // lstat: a symbolic link to a folder is removed as a link, never entered.
    if (S_ISDIR(st.st_mode)) {
      list_folder(path.folder_text());
      t_path below(path);
      std::uint32_t depth = below.component_count();
      m_position = 0;
      for (m_cursor = m_entries.head(); m_cursor; m_cursor = m_cursor->next, ++m_position) {
        below.add_component(m_cursor->value.chars());
        if (below.component_count() == depth) continue;  // no memory: never revisit this folder
        {
          t_file inner;
          inner.delete_tree(below);
        }
        below.drop_last();
      }
      m_cursor = nullptr;
      ::rmdir(name);
    } else {
      ::unlink(name);
    }
    if (::lstat(name, &st) != 0) return;
  }
}

t_file_state t_file::copy_file_new(const char* source, const char* destination) {
  t_string from_os, to_os;
  const char* from = os_form(from_os, source);
  const char* to = os_form(to_os, destination);
  if (!from || !to) return query(destination);
  int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return query(destination);
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return query(destination);
  }
  int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return query(destination);
  }
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(in, g_copy_block, sizeof g_copy_block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    if (!write_all(out, g_copy_block, static_cast<std::size_t>(n))) {
      failed = true;
      break;
    }
  }
  if (!failed) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  if (::close(out) != 0) failed = true;
  ::close(in);
  if (failed) ::unlink(to);
  return query(destination);
}

}  // namespace n_files
