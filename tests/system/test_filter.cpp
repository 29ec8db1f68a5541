// A program run as a filter: input given in pieces while its output is
// collected, two runs at once, the deadline, a crash, and what it inherits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "system/filter.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

using n_system::e_filter;
using n_system::t_filter;

std::string text_of(const n_frame::t_array<unsigned char>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.buffer()), bytes.count());
}

// More than any pipe holds: a run that did not read its output while it
// writes the input would never end.
std::string big_input() {
  std::string text;
  for (int i = 0; text.size() < (3u << 20); ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(Filter, InputInPiecesWhileTwoRunsGoOnAtOnce) {
  const std::string input = big_input();
  n_frame::t_array<unsigned char> first_output, second_output;
  t_filter first(first_output), second(second_output);
  ASSERT_EQ(first.start("cat", nullptr, 60000), e_filter::done);
  const char* const upper_case[] = {"-c", "tr a-z A-Z", nullptr};
  ASSERT_EQ(second.start("sh", upper_case, 60000), e_filter::done);
  for (std::size_t at = 0; at < input.size(); at += 65536) {
    std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(65536, input.size() - at));
    ASSERT_EQ(first.feed(input.data() + at, piece), e_filter::done);
    ASSERT_EQ(second.feed(input.data() + at, piece), e_filter::done);
  }
  int status = -1;
  EXPECT_EQ(first.finish(status), e_filter::done);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(text_of(first_output) == input);
  EXPECT_EQ(second.finish(status), e_filter::done);
  std::string upper = input;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  EXPECT_TRUE(text_of(second_output) == upper);
}

struct t_run_case {
  const char* name;
  const char* script;  // for sh -c
  e_filter outcome;
  int status;
};

const t_run_case k_runs[] = {
    {"exits", "cat >/dev/null; exit 3", e_filter::done, 3},
    {"stops reading at once", "exit 0", e_filter::done, 0},
    {"crashes", "cat >/dev/null; kill -SEGV $$", e_filter::crashed, SIGSEGV},
    {"never ends", "exec sleep 600", e_filter::timed_out, -1},
    {"closes its output and goes on", "cat >/dev/null; exec >&-; exec sleep 600", e_filter::timed_out, -1},
};

TEST(Filter, OutcomesOfARun) {
  const std::string input = big_input();
  for (const t_run_case& c : k_runs) {
    SCOPED_TRACE(c.name);
    n_frame::t_array<unsigned char> output;
    const char* const arguments[] = {"-c", c.script, nullptr};
    int status = -2;
    EXPECT_EQ(n_system::run_filter("sh", arguments, input.data(), static_cast<std::uint32_t>(input.size()), output, status, 1000),
              c.outcome);
    EXPECT_EQ(status, c.status);
  }
  n_frame::t_array<unsigned char> output;
  int status = 0;
  EXPECT_EQ(n_system::run_filter("no-such-program-of-yqtb", nullptr, "", 0, output, status, 1000), e_filter::not_found);
}

// Descriptors 0, 1 and 2 alone, whether what else is open is close-on-exec
// or not; no signal blocked, SIGPIPE at its default.
TEST(Filter, TheProgramGetsTheStandardDescriptorsAlone) {
  int open_to_all = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(open_to_all, 0);
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  n_frame::t_array<unsigned char> output;
  const char* const arguments[] = {"-c", "ls /proc/self/fd; grep '^SigBlk' /proc/self/status", nullptr};
  int status = -1;
  EXPECT_EQ(n_system::run_filter("sh", arguments, "", 0, output, status, 10000), e_filter::done);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(open_to_all);
  // ls's own listing of the folder is its 3.
  EXPECT_EQ(text_of(output), "0\n1\n2\n3\nSigBlk:\t0000000000000000\n");
}

}  // namespace
#endif
