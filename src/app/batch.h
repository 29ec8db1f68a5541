// The batch compiler: compiles one document as the dialog compiles a dropped
// one, printing the console's finished lines on standard output.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "app/compile_host.h"
#include "app/options.h"
#include "frame/map.h"
#include "frame/tstring.h"

namespace n_app {
// A set of path texts (CP932), in their collation order.
class t_name_set {
 public:
  void add(const char* text);
  bool holds(const char* text) const;
  void clear() { m_names.clear().mark_handled(); }
  // Calls found for each text in order.
  template <class F>
  void each(F found) const {
    for (auto* link = m_names.root() ? n_frame::rb_leftmost(m_names.root()) : nullptr; link;
         link = n_frame::rb_successor(link)) {
      found(static_cast<const l_map::l_entry*>(link)->key.chars());
    }
  }

 private:
  using l_map = n_frame::t_map<char, n_character::t_string>;
  l_map m_names;
};
}  // namespace n_app

class QTBbatchHost : public QTBconsoleHost {
 public:
  // terminal: status lines are shown in place; otherwise they are not printed.
  QTBbatchHost(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) {}

  // Quiet: only warnings, errors, internal errors and the outcome lines.
  void set_quiet(bool quiet) { m_quiet = quiet; }

  // Compiles the document named by the OS path (made absolute against the
  // working directory first). Exit status: 0 no error, 1 errors, 2 the file
  // cannot be opened.
  // A stop that becomes non-zero ends the compile between two slices; it
  // then has no verdict.
  int compile(const char* os_path, const volatile std::sig_atomic_t* stop = nullptr);

  // The files the last compile read (the document, templates, pictures,
  // whether they could be read or not) and wrote (saved and copied).
  const n_app::t_name_set& files_read() const { return m_read; }
  const n_app::t_name_set& files_written() const { return m_written; }
  // The site goes to the folder at this OS path (made absolute against the
  // working directory); true when it cannot be named inside the system.
  bool name_output_folder(const char* os_path);
  // The folder of the site: the named one, or the document's folder + "output".
  n_files::t_path site_folder() const;
  // The document of the last compile.
  const n_files::t_path& document() const { return m_source_path; }

  // Shows a plain console line.
  void line(const char* text);

  bool copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) override;
  bool load_file(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  bool save_file(n_frame::t_array_output& buffer, n_files::t_path& path) override;

 protected:
  void show(const char* text, bool finished) override;

 private:
  // The open-failure line for a name that never reached the system (OS text).
  void show_open_failure(const char* os_text);
  // A terminal rewrites its status line at most once per this many milliseconds.
  static constexpr std::uint64_t k_status_interval = 50;
  bool status_due();

  std::FILE* m_out;
  bool m_terminal;
  bool m_quiet = false;
  n_app::t_name_set m_read;
  n_app::t_name_set m_written;
  bool m_status_shown = false;
  std::uint64_t m_status_time = 0;  // milliseconds of the monotonic clock
};

namespace n_app {
// Runs yqtbc on parsed options with a FILE; answers the exit status.
int run_batch(const t_batch_options& options);
// --watch: compiles, then again after each burst of changes to the files the
// compile read, until SIGINT or SIGTERM (status 0). Status 2 when FILE cannot
// be opened by the first compile.
int watch_and_compile(QTBbatchHost& host, const t_batch_options& options);
// --clean: removes from the site's html folder the generated pages, chapters
// and menus that the last compile did not write, and stale temporaries;
// lists each on out (none when out is null). Status 1 when one stays.
int remove_stale_files(const QTBbatchHost& host, std::FILE* out, std::FILE* err);
// Compiles once, and cleans after a compile without errors when asked.
int compile_and_clean(QTBbatchHost& host, const t_batch_options& options,
                      const volatile std::sig_atomic_t* stop = nullptr);
// Writes the starter set into the OS folder dir, creating it and never
// replacing a file; lists each file on out (none when out is null). With
// utf8 the document and templates are written in UTF-8, the templates
// declaring it. Returns the exit status.
int write_starter_set(const char* dir, std::FILE* out, std::FILE* err, bool utf8 = false);
// Flushes out; lines that could not be written (a full disk, a closed pipe)
// turn a clean status into 1, with a note on standard error.
int finish_output(std::FILE* out, int status);
}  // namespace n_app
