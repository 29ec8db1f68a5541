// The batch compiler: compiles one document as the dialog compiles a dropped
// one, printing the console's finished lines on standard output.
#pragma once

#include <cstdio>

#include "app/compile_host.h"
#include "app/options.h"

class QTBbatchHost : public QTBconsoleHost {
 public:
  // terminal: status lines are shown in place; otherwise they are not printed.
  QTBbatchHost(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

  // Quiet: only warnings, errors, internal errors and the outcome lines.
  void set_quiet(bool quiet) { m_quiet = quiet; }

  // Compiles the document named by the OS path (made absolute against the
  // working directory first). Exit status: 0 no error, 1 errors, 2 the file
  // cannot be opened.
  int compile(const char* os_path);

 protected:
  void show(const char* text, bool finished) override;

 private:
  std::FILE* m_out;
  bool m_terminal;
  bool m_quiet = false;
};

namespace n_app {
// Runs yqtbc on parsed options with a FILE; answers the exit status.
int run_batch(const t_batch_options& options);
// Writes the starter set into the OS folder dir, creating it and never
// replacing a file; lists each file on out (none when out is null). Returns
// the exit status.
int write_starter_set(const char* dir, std::FILE* out, std::FILE* err);
// Flushes out; lines that could not be written (a full disk, a closed pipe)
// turn a clean status into 1, with a note on standard error.
int finish_output(std::FILE* out, int status);
}  // namespace n_app
