// yqtbc started in the background for an end-to-end test, its standard
// output read line by line as it comes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "spawn.h"

// yqtbc running in the background; killed when it has not ended by then.
class t_program {
 public:
  t_program(std::vector<std::string> args, const std::filesystem::path& cwd, void (*prepare)() = nullptr) {
    m_pid = spawn_yqtbc(args, cwd, m_out, m_err, prepare);
  }
  ~t_program() {
    if (m_pid > 0 && m_status < 0) {
      kill(m_pid, SIGKILL);
      finish(5000);
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
  }

  // Reads until count lines satisfy wanted or ms pass; true when they do.
  bool wait_for(const std::function<bool(const std::string&)>& wanted, std::size_t count, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (matching(wanted) >= count) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return matching(wanted) >= count;
    }
  }
  // Reads for ms, whatever comes.
  void read_for(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return;
    }
  }

  pid_t pid() const { return m_pid; }
  void signal(int number) const {
    if (m_pid > 0) kill(m_pid, number);
  }
  // Waits up to ms for the end; the exit status, 128 + a signal, or -1.
  int finish(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_pid > 0 && m_status < 0) {
      int raw = 0;
      pid_t got = waitpid(m_pid, &raw, WNOHANG);
      if (got == m_pid) {
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      read_some(20);
    }
    // What the program wrote may still be on its way after its end (a
    // launcher's filters pass it on): read until both pipes close.
    auto drained = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_status < 0 ? 0 : 2000);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drained - std::chrono::steady_clock::now());
      int wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      if (!read_some(wait)) break;
      if (wait == 0) {
        while (read_some(0)) {
        }
        break;
      }
    }
    return m_status;
  }

  std::size_t matching(const std::function<bool(const std::string&)>& wanted) const {
    return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), wanted));
  }
  const std::vector<std::string>& lines() const { return m_lines; }
  const std::string& err() const { return m_err_text; }
  std::string all() const {
    std::string text;
    for (const std::string& line : m_lines) text += line + "\n";
    return text + m_partial;
  }

 private:
  // Reads what arrives within ms; false when nothing more can come.
  bool read_some(int ms) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (m_out < 0 && m_err < 0) return false;
    int ready = poll(fds, 2, ms);
    if (ready <= 0) return ready == 0 ? ms > 0 : errno == EINTR;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? m_out : m_err;
      if (fd < 0) continue;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char block[4096];
        ssize_t got = read(fd, block, sizeof block);
        if (got > 0) {
          if (i == 0) take(std::string(block, static_cast<std::size_t>(got)));
          else m_err_text.append(block, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(fd);
          fd = -1;
          continue;
        }
      }
      open = true;
    }
    return open;
  }
  void take(const std::string& bytes) {
    m_partial += bytes;
    for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
      m_lines.push_back(m_partial.substr(0, end));
      m_partial.erase(0, end + 1);
    }
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  int m_status = -1;
  std::vector<std::string> m_lines;
  std::string m_partial;
  std::string m_err_text;
};

