// The real programs run on book folders built in a temporary folder: a child
// process with its own set-up before exec, standard output and error caught
// in files. Literals stay UTF-8: they are compared with UTF-8 output.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/launcher.h"
#include "support/temp_folder.h"

namespace n_hostile {

namespace fs = std::filesystem;

using n_test::read_bytes;
using n_test::split_lines;
using n_test::write_bytes;

struct t_run {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// The bytes a pipe's reading end delivers until it is closed.
inline void drain(int fd, std::string& into) {
  char block[4096];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n > 0) into.append(block, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fd);
}

// Runs the target program argv[0] (through the build's emulator, if any) with
// its arguments in cwd with the environment env (null: this process's); setup
// runs in the child just before exec, after the standard streams are set.
// Output and errors come through pipes, so limits on files do not cut them.
inline t_run run(const std::vector<std::string>& argv, const fs::path& cwd, const std::function<void()>& setup = {},
                 const std::vector<std::string>* env = nullptr) {
  const std::vector<std::string> command = target_command(argv);
  std::vector<char*> args, vars;
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (env) {
    for (const std::string& v : *env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
  }
  int out[2], err[2];
  t_run result;
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) return result;
  // Opened before the fork: the child of a process with threads (five
  // compiles run at once) opens nothing by name before exec. Under
  // qemu-user such an open takes a lock of the emulator's own (its path
  // lookup allocates with glib's slice allocator) that another thread may
  // have held at the fork, and the child waits on it for good.
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(125);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (setup) setup();
    if (env) execve(args[0], args.data(), vars.data());
    else execv(args[0], args.data());
    _exit(127);
  }
  if (in >= 0) close(in);
  close(out[1]);
  close(err[1]);
  std::thread errors(drain, err[0], std::ref(result.err));
  drain(out[0], result.out);
  errors.join();
  int raw = 0;
  while (pid > 0 && waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (pid > 0) result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  return result;
}

// Starts the target program argv[0] with its arguments, standard input and
// output on /dev/null, and kills it (SIGKILL) once done() holds or a minute
// has passed; true when it was killed, false when it had ended by itself.
inline bool kill_when(const std::vector<std::string>& args, const std::function<bool()>& done) {
  std::vector<std::string> command = target_command(args);
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);  // before the fork, as in run
  pid_t pid = fork();
  if (pid == 0) {
    dup2(null, 0);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (null >= 0) close(null);
  if (pid < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  kill(pid, SIGKILL);
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFSIGNALED(raw);
}

// A synthetic book of bench/gen (the script at gen) in folder; false when
// the generator cannot run.
inline bool generate_book(const char* gen, const fs::path& folder, int pages, int chapters, int seed) {
  t_run made = run({"/usr/bin/env", "python3", gen, "--pages", std::to_string(pages), "--chapters",
                    std::to_string(chapters), "--seed", std::to_string(seed), "--out", folder.string()},
                   folder.parent_path());
  return made.status == 0 && fs::exists(folder / "book.yqtb");
}

// Every entry below root (links not followed) with what it is: the bytes of
// a file, "-> target" for a link, "/" for a folder.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[name] = "/";
    } else if (!it->is_regular_file()) {
      entries[name] = "(a FIFO, a device or a socket)";  // never opened by a look
    } else {
      entries[name] = read_bytes(it->path());
    }
  }
  return entries;
}

// The regular files below root as relative names.
inline std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& [name, what] : snapshot(root)) {
    if (what != "/" && what.rfind("-> ", 0) != 0 && !fs::is_symlink(root / name)) names.push_back(name);
  }
  return names;
}

// The site below output equals the expected tree file by file.
inline void expect_site(const fs::path& expected, const fs::path& output) {
  std::vector<std::string> wanted = files_below(expected);
  ASSERT_FALSE(wanted.empty()) << expected;
  EXPECT_EQ(files_below(output), wanted) << output;
  for (const std::string& name : wanted) {
    EXPECT_TRUE(read_bytes(expected / name) == read_bytes(output / name)) << name;
  }
}

// A copy of the example book in folder.
inline fs::path place_example(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy(YQTB_EXAMPLE_BOOK, folder, fs::copy_options::recursive);
  return folder;
}

inline fs::path expected_forest() { return fs::path(YQTB_E2E_EXPECTED) / "forest" / "output"; }

inline bool has_line(const std::string& out, const std::string& line) {
  std::vector<std::string> lines = split_lines(out);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace n_hostile
