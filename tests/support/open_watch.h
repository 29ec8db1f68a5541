// How often files are opened while a test acts (inotify's IN_OPEN, Linux):
// a confined read must not open what lies outside, not even to look.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

class t_open_watch {
 public:
  // Watches each file (a regular file, a FIFO, a device) from now on.
  explicit t_open_watch(const std::vector<std::filesystem::path>& files) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::filesystem::path& file : files) {
      if (m_fd >= 0) inotify_add_watch(m_fd, file.c_str(), IN_OPEN);
    }
  }
  t_open_watch(const t_open_watch&) = delete;
  t_open_watch& operator=(const t_open_watch&) = delete;
  ~t_open_watch() {
    if (m_fd >= 0) close(m_fd);
  }

  bool watching() const { return m_fd >= 0; }
  // The opens of the watched files since the last call; -1 without inotify.
  int opens() {
    if (m_fd < 0) return -1;
    int count = 0;
    alignas(inotify_event) char block[4096];
    for (ssize_t got; (got = read(m_fd, block, sizeof block)) > 0;) {
      for (char* at = block; at < block + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
        if (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) ++count;
      }
    }
    return count;
  }

 private:
  int m_fd = -1;
};
