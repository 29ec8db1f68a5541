// Programs as filters on POSIX: posix_spawn on two pipes, fed and drained by
// poll until the run's deadline.
#include "system/filter.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

#include "frame/tstring.h"
#include "system/posix/program_search.h"

extern char** environ;

namespace n_system {

namespace {

void close_pipe(int ends[2]) {
  for (int i = 0; i < 2; ++i) {
    if (ends[i] >= 0) ::close(ends[i]);
    ends[i] = -1;
  }
}

std::int64_t now_ms() {
  timespec clock;
  clock_gettime(CLOCK_MONOTONIC, &clock);
  return static_cast<std::int64_t>(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000;
}

// While it lives, a write of this thread to a program that stopped reading
// raises no SIGPIPE that reaches the process: the signal stays pending on
// this thread (blocked), and is taken away at the end unless it was pending
// before. Nothing of another thread's is touched.
class l_pipe_signal_held {
 public:
  l_pipe_signal_held() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_before);
    sigset_t pending;
    m_pending_before = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  l_pipe_signal_held(const l_pipe_signal_held&) = delete;
  l_pipe_signal_held& operator=(const l_pipe_signal_held&) = delete;
  ~l_pipe_signal_held() {
    sigset_t pending;
    if (!m_pending_before && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      timespec none{0, 0};
      sigtimedwait(&m_pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
  }

 private:
  sigset_t m_pipe;
  sigset_t m_before;
  bool m_pending_before = false;
};

}  // namespace

t_filter::~t_filter() { end_run(); }

void t_filter::end_run() {
  if (m_to >= 0) ::close(m_to);
  if (m_from >= 0) ::close(m_from);
  m_to = m_from = -1;
  if (m_pid <= 0) return;
  ::kill(static_cast<pid_t>(m_pid), SIGKILL);
  int raw = 0;
  while (::waitpid(static_cast<pid_t>(m_pid), &raw, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
}

e_filter t_filter::start(const char* program, const char* const* arguments, std::uint32_t deadline_ms) {
  end_run();
  m_output.clear().mark_handled();
  m_over = e_filter::failed;
  n_character::t_string path;
  if (!n_posix::found_on_path(path, program)) return m_over = e_filter::not_found;
  char* argv[16];
  unsigned count = 0;
  argv[count++] = const_cast<char*>(program);
  for (; arguments && arguments[count - 1] && count < 15; ++count) argv[count] = const_cast<char*>(arguments[count - 1]);
  argv[count] = nullptr;

  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    close_pipe(in);
    close_pipe(out);
    return m_over;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close_pipe(in);
    close_pipe(out);
    return m_over;
  }
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    close_pipe(in);
    close_pipe(out);
    return m_over;
  }
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of this program's goes with it (a client's connection, a
  // file being read, another run's pipes), close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Signals as a program expects them: none blocked, the ignored ones at
  // their defaults, whatever this thread or process does with them.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, path.text(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return m_over;
  }
  m_pid = pid;
  m_to = in[1];
  m_from = out[0];
  ::fcntl(m_to, F_SETFL, ::fcntl(m_to, F_GETFL) | O_NONBLOCK);
  m_deadline = now_ms() + deadline_ms;
  return m_over = e_filter::done;
}

e_filter t_filter::exchange(const char* input, std::uint32_t size) {
  std::uint32_t written = 0;
  for (;;) {
    bool writing = m_to >= 0 && written < size;
    // Fed: all written (the input stays open). Finished: the output ended.
    if (m_to >= 0 ? !writing : m_from < 0) return e_filter::done;
    std::int64_t left = m_deadline - now_ms();
    if (left <= 0) return m_over = e_filter::timed_out;
    pollfd fds[2] = {{writing ? m_to : -1, POLLOUT, 0}, {m_from, POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return m_over = e_filter::failed;
    if (writing && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(m_to, input + written, size - written);
      if (n > 0) written += static_cast<std::uint32_t>(n);
      // A program that stops reading early has what it wanted.
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        ::close(m_to);
        m_to = -1;
        return e_filter::done;
      }
    }
    if (m_from >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      unsigned char block[16384];
      ssize_t n = ::read(m_from, block, sizeof block);
      if (n > 0) {
        auto grown = m_output.insert(m_output.count(), block, static_cast<std::uint32_t>(n));
        if (grown.failed()) {
          grown.mark_handled();
          return m_over = e_filter::failed;
        }
      } else if (n == 0 || errno != EINTR) {
        ::close(m_from);
        m_from = -1;
        if (n < 0) return m_over = e_filter::failed;
      }
    }
  }
}

e_filter t_filter::feed(const void* bytes, std::uint32_t size) {
  if (m_over != e_filter::done || m_pid <= 0) return m_over == e_filter::done ? e_filter::failed : m_over;
  l_pipe_signal_held held;
  return exchange(static_cast<const char*>(bytes), size);
}

e_filter t_filter::finish(int& status) {
  status = -1;
  if (m_to >= 0) ::close(m_to);
  m_to = -1;
  if (m_pid <= 0) return m_over == e_filter::done ? e_filter::failed : m_over;
  if (m_over == e_filter::done) exchange(nullptr, 0);
  // Its output closed, it may still run: its end is awaited until the deadline.
  int raw = 0;
  while (m_over == e_filter::done && m_pid > 0) {
    pid_t got = ::waitpid(static_cast<pid_t>(m_pid), &raw, WNOHANG);
    if (got == static_cast<pid_t>(m_pid)) {
      m_pid = -1;
      break;
    }
    if (got < 0 && errno != EINTR) {
      m_over = e_filter::failed;
      break;
    }
    if (now_ms() >= m_deadline) {
      m_over = e_filter::timed_out;
      break;
    }
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  if (m_over != e_filter::done) {
    end_run();
    return m_over;
  }
  end_run();
  m_over = e_filter::failed;  // nothing more to finish
  if (WIFSIGNALED(raw)) {
    status = WTERMSIG(raw);
    return e_filter::crashed;
  }
  if (!WIFEXITED(raw)) return e_filter::failed;
  status = WEXITSTATUS(raw);
  return e_filter::done;
}

}  // namespace n_system
