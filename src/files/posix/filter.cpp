// Programs as filters on POSIX: posix_spawn on two pipes, fed and drained by poll.
#include "files/filter.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/posix/program_search.h"
#include "frame/tstring.h"

extern char** environ;

namespace n_files {

namespace {

void close_pipe(int ends[2]) {
  for (int i = 0; i < 2; ++i) {
    if (ends[i] >= 0) ::close(ends[i]);
    ends[i] = -1;
  }
}

// Feeds input and reads the output until the program closes it; true when
// a read failed or memory ran out.
bool exchange_failed(int to_child, int from_child, const char* input, std::uint32_t size,
                     n_frame::t_array<unsigned char>& output) {
  std::uint32_t written = 0;
  bool ok = true;
  if (size == 0) {
    ::close(to_child);
    to_child = -1;
  }
  while (from_child >= 0) {
    pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(fds, to_child >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(to_child, input + written, size - written);
      if (n > 0) written += static_cast<std::uint32_t>(n);
      // A program that stops reading early has what it wanted.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == size) {
        ::close(to_child);
        to_child = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      unsigned char block[16384];
      ssize_t n = ::read(from_child, block, sizeof block);
      if (n > 0) {
        auto grown = output.insert(output.count(), block, static_cast<std::uint32_t>(n));
        if (grown.failed()) {
          grown.mark_handled();
          ok = false;
          break;
        }
      } else if (n == 0 || errno != EINTR) {
        ok = ok && n == 0;
        break;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  ::close(from_child);
  return !ok;
}

}  // namespace

e_filter run_filter(const char* program, const char* const* arguments, const void* input, std::uint32_t size,
                    n_frame::t_array<unsigned char>& output, int& status) {
  status = -1;
  output.clear().mark_handled();
  n_character::t_string path;
  if (!n_posix::found_on_path(path, program)) return e_filter::not_found;
  char* argv[16];
  unsigned count = 0;
  argv[count++] = const_cast<char*>(program);
  for (; arguments && arguments[count - 1] && count < 15; ++count) argv[count] = const_cast<char*>(arguments[count - 1]);
  argv[count] = nullptr;

  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    close_pipe(in);
    close_pipe(out);
    return e_filter::failed;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The program starts with SIGPIPE at its default, whatever this process does with it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, path.text(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return e_filter::failed;
  }
  // A program that ends before it has read everything must not end this one.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  bool exchanged = !exchange_failed(in[1], out[0], static_cast<const char*>(input), size, output);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  if (!exchanged || !WIFEXITED(raw)) return e_filter::failed;
  status = WEXITSTATUS(raw);
  return e_filter::done;
}

}  // namespace n_files
