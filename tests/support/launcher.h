// Starting programs built for the target: in a cross build through the
// emulator that CTest runs the tests with (CMAKE_CROSSCOMPILING_EMULATOR),
// whose words the build writes into target_launcher.h; natively directly.
// A run may start them through other words, given in YQTB_TARGET_LAUNCHER
// separated by blanks: the Windows build runs this build's end-to-end suites
// against its own programs that way (scripts/wine-e2e).
#pragma once

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "target_launcher.h"

// argv, a target program's path and its arguments, as the command line that
// starts it on this machine.
inline std::vector<std::string> target_command(std::vector<std::string> argv) {
  if (const char* words = std::getenv("YQTB_TARGET_LAUNCHER")) {
    std::vector<std::string> launcher;
    for (const char* at = words; *at;) {
      while (*at == ' ') ++at;
      const char* end = at;
      while (*end && *end != ' ') ++end;
      if (end > at) launcher.emplace_back(at, end);
      at = end;
    }
    argv.insert(argv.begin(), launcher.begin(), launcher.end());
    return argv;
  }
  const char* const launcher[] = {YQTB_TARGET_LAUNCHER nullptr};
  argv.insert(argv.begin(), std::begin(launcher), std::end(launcher) - 1);
  return argv;
}
