// Standard input and output as byte streams on Windows: the handles of the
// process, without the C runtime's translation. A pipe cannot be waited on
// with a time limit (and Wine's pipes from a POSIX parent cannot be peeked
// at), so a thread of its own reads standard input as the bytes come and
// hands them over; nothing else runs on it.
#include "system/byte_pipe.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace n_system {

namespace {

class t_input_reader {
 public:
  void start() {
    std::call_once(m_started, [this] { std::thread([this] { run(); }).detach(); });
  }
  e_input_wait wait(std::int32_t ms) {
    start();
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return !m_bytes.empty() || m_ended; };
    if (ms < 0) m_changed.wait(lock, ready);
    else m_changed.wait_for(lock, std::chrono::milliseconds(ms), ready);
    return ready() ? e_input_wait::ready : e_input_wait::quiet;
  }
  std::uint32_t take(void* buffer, std::uint32_t count) {
    start();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_bytes.empty() || m_ended; });
    std::uint32_t given = static_cast<std::uint32_t>(m_bytes.size() < count ? m_bytes.size() : count);
    std::memcpy(buffer, m_bytes.data(), given);
    m_bytes.erase(0, given);
    return given;
  }

 private:
  void run() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char block[65536];
    for (;;) {
      DWORD got = 0;
      bool read = ReadFile(input, block, sizeof block, &got, nullptr) && got > 0;
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!read) {
        m_ended = true;
        m_changed.notify_all();
        return;
      }
      m_bytes.append(block, got);
      m_changed.notify_all();
    }
  }

  std::once_flag m_started;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_bytes;  // read, not yet taken
  bool m_ended = false;
};

t_input_reader& reader() {
  // Never destroyed: its thread may still wait in a read when the program ends.
  static t_input_reader* instance = new t_input_reader;
  return *instance;
}

}  // namespace

void make_standard_streams_binary() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

e_input_wait wait_for_standard_input(std::int32_t ms) { return reader().wait(ms); }

std::uint32_t read_standard_input(void* buffer, std::uint32_t count) { return reader().take(buffer, count); }

bool write_standard_output_failed(const void* bytes, std::uint32_t count) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD put = 0;
    if (!WriteFile(output, at, count, &put, nullptr) || put == 0) return true;
    at += put;
    count -= put;
  }
  return false;
}

}  // namespace n_system
