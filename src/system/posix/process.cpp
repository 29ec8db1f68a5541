// The process on POSIX: standard descriptors made open, SIGXFSZ and SIGPIPE ignored, the programs' own files opened,
// the browser started.
#include "system/process.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "messages/catalogue.h"
#include "system/posix/program_search.h"

extern char** environ;

namespace n_system {

void prepare_process() {
  for (int standard = 0; standard <= 2; ++standard) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != standard) {
      ::dup2(null, standard);
      ::close(null);
    }
  }
  ::signal(SIGXFSZ, SIG_IGN);
  // A reader that goes away (yqtbc BOOK | head) ends the console, not the compile.
  ::signal(SIGPIPE, SIG_IGN);
}

namespace {

// Collects the end of the child whose id is the argument.
void* collect(void* child) {
  pid_t pid = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(child));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

}  // namespace

std::FILE* open_own_file(const char* os_name, bool) {
  // POSIX runtimes translate no newlines.
  int fd = ::open(os_name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return file;
}

bool open_in_browser_failed(const char* url, n_character::t_string& reason) {
  static const char k_opener[] = "xdg-open";
  // Looked for here, not by the spawn: whether an exec failed is not told
  // everywhere (an emulator's fork, say).
  n_character::t_string opener;
  if (!n_posix::found_on_path(opener, k_opener)) {
    n_messages::format(reason, n_messages::opener_not_found, n_messages::t_arguments(), n_messages::utf8);
    return true;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    n_messages::format(reason, n_messages::opener_no_memory, n_messages::t_arguments(), n_messages::utf8);
    return true;
  }
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    n_messages::format(reason, n_messages::opener_no_memory, n_messages::t_arguments(), n_messages::utf8);
    return true;
  }
  // Its messages are no console lines: standard output goes to standard error.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of this program's goes with it (the site server's sockets
  // among them), whether a library marked it close-on-exec or not.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Signals as a program expects them, in a session of its own: the browser
  // it may start outlives this program and its Ctrl-C.
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  for (int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM}) sigaddset(&reset, signal_number);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &reset);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  flags |= POSIX_SPAWN_SETSID;
#else
  flags |= POSIX_SPAWN_SETPGROUP;
#endif
  posix_spawnattr_setflags(&attributes, flags);
  char* argv[] = {const_cast<char*>(k_opener), const_cast<char*>(url), nullptr};
  pid_t pid = -1;
  int failed = posix_spawn(&pid, opener.text(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    n_messages::format(reason, n_messages::opener_not_started, n_messages::t_arguments().add(std::strerror(failed)),
                       n_messages::utf8);
    return true;
  }
  // Its end is collected whenever it comes (without a thread for that, it
  // waits for this program's end); its outcome is its own to tell.
  pthread_attr_t detached;
  if (pthread_attr_init(&detached) == 0) {
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    pthread_t collector;
    pthread_create(&collector, &detached, collect, reinterpret_cast<void*>(static_cast<std::intptr_t>(pid)));
    pthread_attr_destroy(&detached);
  }
  return false;
}

}  // namespace n_system
