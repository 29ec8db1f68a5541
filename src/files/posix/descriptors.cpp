// Byte moves between POSIX descriptors.
#include "files/posix/descriptors.h"

#include <errno.h>
#include <unistd.h>

namespace n_files::n_posix {

namespace {

// Bytes of one copy step; the system runs on one thread, and the compile
// thread's stack is copied at every switch, so the block is not on the stack.
char g_copy_block[64 * 1024];

}  // namespace

bool write_all(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool copy_and_close(int in, int out, const struct stat& from) {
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
    struct timespec times[2] = {from.st_atim, from.st_mtim};
    ::futimens(out, times);
  }
  if (::close(out) != 0) failed = true;
  return !failed;
}

}  // namespace n_files::n_posix
