// Starts yqtbc for an end-to-end test.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/launcher.h"

// Starts yqtbc (through the build's emulator, if any) with arguments in the
// folder cwd, standard input /dev/null, standard output and standard error
// into pipes whose reading ends go to out and err; prepare, when given, runs
// in the child just before the program starts (a limit, another user). The
// child's id, or -1 when it could not be started.
inline pid_t spawn_yqtbc(std::vector<std::string> args, const std::filesystem::path& cwd, int& out, int& err,
                         void (*prepare)() = nullptr) {
  args.insert(args.begin(), YQTBC);
  args = target_command(std::move(args));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string folder = cwd.string();
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return -1;
  }
  // Opened before the fork, so that the child opens nothing by name before
  // exec (see run in hostile/support.h: under qemu-user that can hang).
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    if (null < 0 || dup2(null, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(125);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (prepare) prepare();
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (null >= 0) close(null);
  close(out_pipe[1]);
  close(err_pipe[1]);
  out = out_pipe[0];
  err = err_pipe[0];
  return pid;
}
