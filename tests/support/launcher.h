// Starting programs built for the target: in a cross build through the
// emulator that CTest runs the tests with (CMAKE_CROSSCOMPILING_EMULATOR),
// whose words the build writes into target_launcher.h; natively directly.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "target_launcher.h"

// argv, a target program's path and its arguments, as the command line that
// starts it on this machine.
inline std::vector<std::string> target_command(std::vector<std::string> argv) {
  const char* const launcher[] = {YQTB_TARGET_LAUNCHER nullptr};
  argv.insert(argv.begin(), std::begin(launcher), std::end(launcher) - 1);
  return argv;
}
