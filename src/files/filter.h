// Running a program of the system as a filter: bytes into its standard input,
// its standard output collected (yqtbc lays out its SVG map with Graphviz's dot).
#pragma once

#include <cstdint>

#include "frame/array.h"

namespace n_files {

enum class e_filter {
  done,         // the program ran and ended; status holds its exit status
  not_found,    // no such program in an absolute folder of PATH
  unsupported,  // this build runs no programs
  failed,       // it could not be started or read, or ended by a signal
};

// Runs program (a bare name, looked up in the absolute folders of PATH only)
// with arguments (null-terminated, without the program's name), writing the
// input to its standard input and collecting its standard output into output;
// its standard error is ours. Nothing of a command line or a shell is involved.
e_filter run_filter(const char* program, const char* const* arguments, const void* input, std::uint32_t size,
                    n_frame::t_array<unsigned char>& output, int& status);

}  // namespace n_files
