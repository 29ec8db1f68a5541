// The batch compiler: compiles one document as the dialog compiles a dropped
// one, printing the console's finished lines on standard output.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "app/compile_host.h"
#include "app/batch/options.h"
#include "app/batch/page_writer.h"
#include "app/batch/preview.h"
#include "frame/map.h"
#include "frame/tstring.h"

namespace n_app::n_batch {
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
}  // namespace n_app::n_batch

class QTBbatchHost : public QTBconsoleHost,
                     private n_app::n_batch::t_page_writer::t_outcomes,
                     private n_files::t_book_folder::t_writes {
 public:
  // terminal: status lines are shown in place; otherwise they are not printed.
  QTBbatchHost(std::FILE* out, bool terminal) : m_out(out), m_terminal(terminal) { m_book_folder.set_writes(this); }

  // Quiet: only warnings, errors, internal errors and the outcome lines.
  void set_quiet(bool quiet) { m_quiet = quiet; }
  // Whether files_written is kept (for --clean): a set of every page's name.
  void record_written(bool record) { m_record_written = record; }
  // The threads that write the pages: 0 as many as default_workers gives,
  // 1 none (the compile's thread saves each page itself).
  void set_jobs(std::uint32_t jobs) { m_jobs = jobs; }

  // Compiles the document named by the OS path (made absolute against the
  // working directory first). Exit status: 0 no error, 1 errors, 2 the file
  // cannot be opened.
  // A stop that becomes non-zero ends the compile between two slices; it
  // then has no verdict.
  int compile(const char* os_path, const volatile std::sig_atomic_t* stop = nullptr);

  // The files the last compile read (the document, templates, pictures,
  // whether they could be read or not) and wrote (saved and copied; kept
  // only when recorded).
  const n_app::n_batch::t_name_set& files_read() const { return m_read; }
  const n_app::n_batch::t_name_set& files_written() const { return m_written; }
  // The site goes to the folder at this OS path (made absolute against the
  // working directory); true when it cannot be named inside the system.
  bool name_output_folder_failed(const char* os_path);
  // The folder of the site: the named one, or the document's folder + "output".
  n_files::t_path site_folder() const;
  // The document of the last compile.
  const n_files::t_path& document() const { return m_source_path; }

  // After each compile that was not stopped, before its folders are let go:
  // the story is told as options ask (report_story), then, without errors
  // and with --clean, the stale files of the site are removed
  // (remove_stale_files). Null: nothing after the compile.
  void finish_with(const n_app::n_batch::t_batch_options* options) { m_finish = options; }
  // The status of the last compile's finish: 1 when a file stayed or the map
  // was not written.
  int finish_status() const { return m_finish_status; }
  // With --serve the warnings and errors of each compile are kept, for the
  // panel over the page being read: the first k_kept of each kind, and the
  // count of all.
  using t_kept_diagnostic = n_app::n_batch::t_kept_diagnostic;
  static constexpr std::uint32_t k_kept = 100;
  void keep_diagnostics(bool keep) { m_keep_diagnostics = keep; }
  const n_frame::t_array<t_kept_diagnostic>& kept_diagnostics() const { return m_kept; }
  std::uint32_t error_count() const { return m_errors; }
  std::uint32_t warning_count() const { return m_warnings; }
  // The next plain line is an outcome, which -q and the editor form keep as
  // they keep the verdict (--check's summary, the watch's change line).
  using QTBconsoleHost::next_line_is_outcome;

  bool copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) override;
  // A file read whole is read from disk once per compile: its bytes are
  // kept and given again. A read that failed or was refused is not kept, nor
  // one of a file of the site.
  e_read_file read_file(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  // A file looked at is noted among those the compile read.
  bool peek_file_failed(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  bool save_file(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  // With page writers: the file's folder and names are settled here and its
  // bytes written by a worker.
  bool save_page(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  void settle() override;

 protected:
  void show(const char* text, bool finished) override;
  void diagnosed(const QTBdiagnostic& diagnostic) override;
  void compile_ended(bool stopped) override;
  // Off a terminal, where the waiting status line is not shown: one line
  // on standard error says why the compile waits.
  void site_wait_begins() override;

 private:
  // The open-failure line for a name that never reached the system (OS text).
  void show_open_failure(const char* os_text);
  // A terminal rewrites its status line at most once per this many milliseconds.
  static constexpr std::uint64_t k_status_interval = 50;
  // Whether a status line is due now; take: it is shown, and the next is due an interval later.
  bool status_due(bool take);
  bool shows_status() override;

  // A page whose write ended: its failure is shown, or its name recorded.
  void ended(n_app::n_batch::t_page_writer::t_job& job) override;
  // The pages on their way, as the book folder asks of them.
  bool writes_outstanding() override { return m_writer.running() && m_writer.outstanding() > 0; }
  bool writes_to(n_files::t_book_folder::t_handle folder, const char* name) override;

  // A file loaded in this compile: its path text and its bytes.
  struct l_loaded {
    n_character::t_string path;
    n_frame::t_array<unsigned char> bytes;
  };
  // Templates beyond this many are loaded each time, as the dialog does.
  static constexpr std::uint32_t k_loaded = 32;
  // Keeps the bytes of a whole load of path; nothing when no memory.
  void keep_loaded(const char* path, const unsigned char* bytes, std::uint32_t count);
  void forget_loaded();

  std::FILE* m_out;
  bool m_terminal;
  bool m_quiet = false;
  bool m_record_written = false;
  bool m_keep_diagnostics = false;
  n_frame::t_array<t_kept_diagnostic> m_kept;
  std::uint32_t m_errors = 0;
  std::uint32_t m_warnings = 0;
  const n_app::n_batch::t_batch_options* m_finish = nullptr;
  int m_finish_status = 0;
  l_loaded m_loaded[k_loaded];
  std::uint32_t m_loaded_count = 0;
  std::uint32_t m_jobs = 0;
  bool m_settling = false;  // outcomes are being shown: a message must not settle again
  n_app::n_batch::t_name_set m_read;
  n_app::n_batch::t_name_set m_written;
  bool m_status_shown = false;
  std::uint64_t m_status_time = 0;  // milliseconds of the monotonic clock
  // Its workers use the book folder's handles: it ends, its writes done,
  // before the host's book folder does.
  n_app::n_batch::t_page_writer m_writer;
};

namespace n_app::n_batch {
// The CP932 form of an OS path made absolute against the working folder
// (absolute receives the OS form). True when there is none: the working
// folder is lost, or the name cannot be named inside the system.
bool absolute_name_failed(const char* os_path, n_character::t_string& absolute, n_character::t_string& name);
// The book's encoding and the form of the diagnostics as options ask.
void choose_forms(QTBconsoleHost& host, const t_batch_options& options);
// Runs yqtbc on parsed options with a FILE; answers the exit status.
int run_batch(const t_batch_options& options);
// --watch: compiles, then again after each burst of changes to the files the
// compile read, until SIGINT or SIGTERM (status 0). Status 2 when FILE cannot
// be opened by the first compile.
int watch_and_compile(QTBbatchHost& host, const t_batch_options& options, t_site_preview& preview);
// --clean: removes from the site's html folder the generated pages, chapters
// and menus that the last compile did not write, and stale temporaries;
// lists each on out (none when out is null). Status 1 when one stays.
// Listed and removed through the compile's folder handles, so it runs while
// they are held; a folder that became a link is not looked into.
int remove_stale_files(QTBbatchHost& host, std::FILE* out, std::FILE* err);
// --check and --map after a compile (story_output.cpp): the story's warnings
// and summary after the verdict wherever every page was composed, errors or
// not; the map, after a compile without errors, written where named. 1 when
// the map is not written for another reason than errors (the reason is on
// standard error), else 0.
int report_story(QTBbatchHost& host, const t_batch_options& options);
// Whether --map names the document, one of the four templates beside it or
// a place in the site's folder (by its name or where its folder really
// lies): a usage error, problem saying which, before anything is written.
bool map_over_book_failed(const t_batch_options& options, n_character::t_string& problem);
// Compiles once, tells the story when asked, and cleans after a compile
// without errors when asked; a compile that wrote the site ends with what
// preview does with it.
int compile_and_clean(QTBbatchHost& host, const t_batch_options& options, t_site_preview& preview,
                      const volatile std::sig_atomic_t* stop = nullptr);
// Writes the starter set into the OS folder dir, creating it and never
// replacing a file; lists each file on out (none when out is null). With
// utf8 the document and templates are written in UTF-8, the templates
// declaring it; english writes the English book (its own words set on its
// first page, templates declaring UTF-8). Returns the exit status.
int write_starter_set(const char* dir, std::FILE* out, std::FILE* err, bool utf8 = false, bool english = false);
// Flushes out; lines that could not be written (a full disk, an I/O error)
// turn a clean status into 1, with a note on standard error. Lines that a
// reader who went away (a closed pipe) did not take change nothing.
int finish_output(std::FILE* out, int status);
}  // namespace n_app::n_batch
