// yqtbc's own files outside a compile, whatever the OS: a file written new,
// and a file replaced whole, at once or in parts.
#include <cerrno>
#include <cstdio>

#include "files/os_names.h"

namespace n_files {

namespace {

// A new file beside name (name with ".new-N~"), its name in fresh; failed
// when none can be made, errno saying why.
e_new_file open_beside(const char* name, n_character::t_string& fresh, t_os_file& file) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".new-%u~", attempt);
    fresh.assign(name);
    fresh.append(suffix);
    e_new_file opened = open_new_os_file(fresh.text(), file);
    if (opened != e_new_file::exists) return opened;
  }
  errno = EEXIST;
  return e_new_file::failed;
}

}  // namespace

e_new_file write_new_os_file(const char* name, const void* bytes, std::uint32_t size) {
  t_os_file file = -1;
  e_new_file opened = open_new_os_file(name, file);
  if (opened != e_new_file::written) return opened;
  bool failed = write_os_file_failed(file, bytes, size);
  int saved = errno;
  failed = close_os_file_failed(file) || failed;
  if (!failed) return e_new_file::written;
  remove_os_file(name);
  errno = saved;
  return e_new_file::failed;
}

bool replace_os_file_failed(const char* name, const void* bytes, std::uint32_t size) {
  t_replacing_os_file file;
  if (file.open_failed(name)) return true;
  file.write(bytes, size);
  return file.commit_failed();
}

t_replacing_os_file::~t_replacing_os_file() { drop(); }

bool t_replacing_os_file::open_failed(const char* name) {
  drop();
  m_name.assign(name);
  m_failed = false;
  m_used = 0;
  if (open_beside(name, m_fresh, m_file) != e_new_file::written) return true;
  m_open = true;
  return false;
}

std::int32_t t_replacing_os_file::write(const void* bytes, std::uint32_t count) {
  if (count == 0) return -1;
  if (!m_open || m_failed) return static_cast<std::int32_t>(count);
  if (m_block.count() == 0) {
    auto made = m_block.resize(k_block);
    if (made.failed()) {
      made.mark_handled();
      m_failed = true;
      m_error = ENOMEM;
      return static_cast<std::int32_t>(count);
    }
  }
  const unsigned char* from = static_cast<const unsigned char*>(bytes);
  for (std::uint32_t left = count; left > 0 && !m_failed;) {
    std::uint32_t room = k_block - m_used;
    std::uint32_t take = left < room ? left : room;
    n_memory::memory_copy(m_block.buffer() + m_used, from, take);
    m_used += take;
    from += take;
    left -= take;
    if (m_used == k_block && flush_failed()) break;
  }
  return static_cast<std::int32_t>(count);
}

bool t_replacing_os_file::flush_failed() {
  if (m_used == 0) return false;
  if (write_os_file_failed(m_file, m_block.buffer(), m_used)) {
    m_failed = true;
    m_error = errno;
  }
  m_used = 0;
  return m_failed;
}

bool t_replacing_os_file::commit_failed() {
  if (!m_open) return true;
  flush_failed();
  m_open = false;
  bool closed_badly = close_os_file_failed(m_file);
  if (!m_failed && closed_badly) m_error = errno;
  if (m_failed || closed_badly) {
    remove_os_file(m_fresh.text());
    errno = m_error;
    return true;
  }
  return rename_over_os_file_failed(m_fresh.text(), m_name.text());
}

void t_replacing_os_file::drop() {
  if (!m_open) return;
  m_open = false;
  int saved = errno;
  close_os_file_failed(m_file);
  remove_os_file(m_fresh.text());
  errno = saved;
}

}  // namespace n_files
