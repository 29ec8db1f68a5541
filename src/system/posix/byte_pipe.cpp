// Standard input and output as byte streams on POSIX: poll, read, write.
#include "system/byte_pipe.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace n_system {

void make_standard_streams_binary() {}

e_input_wait wait_for_standard_input(std::int32_t ms) {
  pollfd input = {0, POLLIN, 0};
  for (;;) {
    int ready = poll(&input, 1, ms < 0 ? -1 : ms);
    if (ready > 0) return e_input_wait::ready;  // POLLHUP and POLLERR too: the read tells
    if (ready == 0) return e_input_wait::quiet;
    if (errno != EINTR) return e_input_wait::ready;
  }
}

std::uint32_t read_standard_input(void* buffer, std::uint32_t count) {
  for (;;) {
    ssize_t got = read(0, buffer, count);
    if (got >= 0) return static_cast<std::uint32_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool write_standard_output_failed(const void* bytes, std::uint32_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t put = write(1, at, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return true;
    at += put;
    count -= static_cast<std::uint32_t>(put);
  }
  return false;
}

}  // namespace n_system
