// The process on POSIX: standard descriptors made open, SIGXFSZ and SIGPIPE ignored, the programs' own files opened.
#include "files/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace n_files {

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

}  // namespace n_files
