// Running a program of the system as a filter: bytes into its standard input,
// its standard output collected (yqtbc lays out its SVG map with Graphviz's dot).
// A run has a deadline for the whole of it; its input may be given in pieces
// while its output is collected; several runs may go on at once (each object
// is one run, and none shares anything with another: any thread may drive
// its own). The program gets descriptors 0, 1 and 2 alone (on Windows its
// three standard handles alone), its signals at their defaults and none
// blocked.
#pragma once

#include <cstdint>

#include "frame/array.h"

namespace n_system {

enum class e_filter {
  done,         // the program ran and ended; status holds its exit status
  not_found,    // no such program in an absolute folder of PATH (PROGRAM.exe on Windows)
  unsupported,  // this build runs no programs
  failed,       // it could not be started or read, or memory ran out
  crashed,      // a signal ended it (status: its number); on Windows an exception (status: its code)
  timed_out,    // it was still running at its deadline and was ended (killed)
};

class t_filter {
 public:
  // Its standard output is collected into output (emptied at start).
  explicit t_filter(n_frame::t_array<unsigned char>& output) : m_output(output) {}
  t_filter(const t_filter&) = delete;
  t_filter& operator=(const t_filter&) = delete;
  // A run not finished is ended and its program collected.
  ~t_filter();

  // Starts program (a bare name, looked up in the absolute folders of PATH
  // only) with arguments (null-terminated, without the program's name; at
  // most 14), which must end within deadline_ms from now. Nothing of a
  // command line or a shell is involved; its standard error is ours. done
  // when it runs; not_found, unsupported or failed when it does not.
  e_filter start(const char* program, const char* const* arguments, std::uint32_t deadline_ms);
  // Writes bytes to its standard input, collecting its output meanwhile:
  // done (also when it stopped reading: it has what it wanted), or failed or
  // timed_out, when the run is over (finish then says the same).
  e_filter feed(const void* bytes, std::uint32_t size);
  // Ends its input, collects its output until it closes it and waits for its
  // end, at most until the deadline: the run's outcome (status as e_filter
  // says).
  e_filter finish(int& status);

 private:
  // Writes input and reads output until all input is written, or, once the
  // input is closed, until the output ends: done, or what ended the run.
  e_filter exchange(const char* input, std::uint32_t size);
  void end_run();

  n_frame::t_array<unsigned char>& m_output;
  std::intptr_t m_pid = -1;  // the process: its id (POSIX), its handle (Windows)
  int m_to = -1;    // its standard input (a descriptor of the C runtime on Windows)
  int m_from = -1;  // its standard output
  std::int64_t m_deadline = 0;  // milliseconds of the monotonic clock
  e_filter m_over = e_filter::done;  // failed or timed_out once the run went wrong
};

// One whole run: input written, output collected, as t_filter does.
e_filter run_filter(const char* program, const char* const* arguments, const void* input, std::uint32_t size,
                    n_frame::t_array<unsigned char>& output, int& status, std::uint32_t deadline_ms);

}  // namespace n_system
