// Byte moves between POSIX descriptors.
#include "files/posix/descriptors.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace n_files::n_posix {

namespace {

// Bytes of one copy step; the system runs on one thread, and the compile
// thread's stack is copied at every switch, so the block is not on the stack.
char g_copy_block[64 * 1024];

// Blocks of a comparison, of the thread that compares (writers compare too).
constexpr std::size_t k_compared = 16 * 1024;
thread_local char t_compared[2][k_compared];

// Reads up to count bytes at offset into block, asked again until all came
// or the file ended; the bytes read, -1 on an error.
ssize_t read_at(int fd, char* block, std::size_t count, off_t offset) {
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, block + got, count - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool holds_bytes(int fd, const char* bytes, std::size_t count) {
  for (std::size_t at = 0;;) {
    // The last block asks for one byte more: a file that ends there gives
    // fewer, and no read is needed to learn that nothing follows.
    std::size_t left = count - at;
    bool last = left < k_compared;
    std::size_t want = last ? left + 1 : k_compared;
    ssize_t n = ::pread(fd, t_compared[0], want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A part of a block (a signal, a file system that gives less) is asked again.
    if (n > 0 && static_cast<std::size_t>(n) < (last ? left : want)) {
      n = read_at(fd, t_compared[0], last ? left + 1 : want, static_cast<off_t>(at));
      if (n < 0) return false;
    }
    std::size_t got = static_cast<std::size_t>(n);
    if (last) return got == left && std::memcmp(t_compared[0], bytes + at, left) == 0;
    if (got != want || std::memcmp(t_compared[0], bytes + at, want) != 0) return false;
    at += want;
  }
}

bool same_bytes(int a, int b, std::size_t count) {
  for (std::size_t at = 0; at < count;) {
    std::size_t want = count - at < k_compared ? count - at : k_compared;
    ssize_t n = read_at(a, t_compared[0], want, static_cast<off_t>(at));
    ssize_t m = read_at(b, t_compared[1], want, static_cast<off_t>(at));
    if (n != static_cast<ssize_t>(want) || m != n || std::memcmp(t_compared[0], t_compared[1], want) != 0) return false;
    at += want;
  }
  return true;
}

bool write_all_failed(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return false;
}

bool copy_and_close_failed(int in, int out, const struct stat& from) {
  bool failed = false;
  for (;;) {
    ssize_t n = ::read(in, g_copy_block, sizeof g_copy_block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    if (write_all_failed(out, g_copy_block, static_cast<std::size_t>(n))) {
      failed = true;
      break;
    }
  }
  if (!failed) {
    struct timespec times[2] = {from.st_atim, from.st_mtim};
    ::futimens(out, times);
  }
  if (::close(out) != 0) failed = true;
  return failed;
}

}  // namespace n_files::n_posix
