// yqtbc's host and run: console lines on standard output, the absolute CP932 name, the starter set.
#include "app/batch/batch.h"

#include <cerrno>
#include <cstring>
#include <time.h>

#include "app/batch/notes.h"
#include "app/batch/starter.h"
#include "files/codepage.h"
#include "files/os_names.h"
#include "frame/characters.h"
#include "html/template_encoding.h"
#include "system/terminal.h"

namespace {

// What a finished line that cannot be converted for lack of memory shows,
// if it is an internal error: the shortage, in UTF-8, made without memory.
const char* no_memory_line() {
  static char line[256];
  n_frame::t_buffer_stream out(line, sizeof line);
  const char* what = n_messages::pattern(n_messages::out_of_memory, n_messages::language(), n_messages::utf8);
  n_messages::expand(out, n_messages::console_internal_error, &what, 1, n_messages::language(), n_messages::utf8);
  return line;
}

}  // namespace

// Status lines in between could not be read: they are skipped.
bool QTBbatchHost::status_due(bool take) {
  timespec clock;
  clock_gettime(CLOCK_MONOTONIC, &clock);
  std::uint64_t now = static_cast<std::uint64_t>(clock.tv_sec) * 1000u +
                      static_cast<std::uint64_t>(clock.tv_nsec) / 1000000u;
  if (m_status_shown && now - m_status_time < k_status_interval) return false;
  if (!take) return true;
  m_status_shown = true;
  m_status_time = now;
  return true;
}

bool QTBbatchHost::shows_status() {
  bool only_diagnostics = m_quiet || diagnostic_form() == form_editor;
  return m_terminal && !only_diagnostics && status_due(false);
}

void QTBbatchHost::show(const char* text, bool finished) {
  if (!finished && !m_terminal) return;
  // The editor form is the diagnostics and the verdict alone.
  bool only_diagnostics = m_quiet || diagnostic_form() == form_editor;
  if (only_diagnostics && line_kind() != line_diagnostic && line_kind() != line_outcome) return;
  if (!finished && !status_due(true)) return;
  n_character::t_string shown;
  const char* utf8 = "";
  if (!n_files::to_display_utf8_failed(shown, text) && shown.chars()) {
    utf8 = shown.chars();
  } else if (finished && n_messages::kind(shown_message()) == n_messages::kind_internal) {
    utf8 = no_memory_line();
  }
  // A reader that went away ends the console; the compile goes on.
  if (n_system::reader_gone(m_out)) return;
  if (m_terminal) n_system::clear_line(m_out);
  n_system::put_text(m_out, utf8);
  if (finished) n_system::put_text(m_out, "\n");
  n_system::flush_text(m_out);
}

void QTBbatchHost::diagnosed(const QTBdiagnostic& diagnostic) {
  if (!m_keep_diagnostics) return;
  bool warning = diagnostic.kind == n_compiler::diagnostic_warning;
  std::uint32_t& count = warning ? m_warnings : m_errors;
  if (count++ >= k_kept) return;
  auto grown = m_kept.resize(m_kept.count() + 1);
  if (grown.failed()) {
    grown.mark_handled();
    return;
  }
  t_kept_diagnostic& kept = m_kept[m_kept.count() - 1];
  kept.kind = diagnostic.kind;
  kept.line = diagnostic.line;
  kept.column = diagnostic.column;
  n_files::to_display_utf8_failed(kept.text, diagnostic.text);
}

namespace n_app::n_batch {

void t_name_set::add(const char* text) {
  if (!text || !*text) return;
  char* slot = nullptr;
  m_names.insert(n_character::t_string(text), slot).mark_handled();
}

bool t_name_set::holds(const char* text) const {
  if (!text || !*text) return false;
  return m_names.find(n_character::t_string(text)) != nullptr;
}

}  // namespace n_app::n_batch

void QTBbatchHost::compile_ended(bool stopped) {
  m_finish_status = 0;
  m_shared_file.close();
  settle();
  if (stopped || !m_finish) return;
  int story = n_app::n_batch::report_story(*this, *m_finish);
  int clean = 0;
  if (m_finish->clean && compile_status() >= 0) {
    // The editor form is the diagnostics and the verdict alone.
    bool listed = !m_finish->quiet && m_finish->diagnostics == n_app::n_batch::t_batch_options::diagnostics_console;
    clean = n_app::n_batch::remove_stale_files(*this, listed ? stdout : nullptr, stderr);
  }
  m_finish_status = clean != 0 ? clean : story;
}

void QTBbatchHost::site_wait_begins() {
  if (m_terminal) return;
  n_character::t_string folder;
  n_files::to_display_utf8_failed(folder, m_output_path.prefix_text(0));
  n_app::n_batch::complain(stderr, n_messages::site_wait, n_messages::t_arguments().add(folder.text()));
  std::fflush(stderr);
}

n_files::t_path QTBbatchHost::site_folder() const { return m_output_path; }

bool QTBbatchHost::copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) {
  // Both names were noted when the copy was first looked at.
  if (!always && !memory_ran_out() && copied_before(destination.prefix_text(0), source.prefix_text(0))) return false;
  m_read.add(source.prefix_text(0));
  bool failed = QTBconsoleHost::copy_used_file(destination, source, always);
  if (!failed && m_record_written) m_written.add(destination.prefix_text(0));
  return failed;
}

QTBhost::e_read_file QTBbatchHost::read_file(n_frame::t_array_output& buffer, n_files::t_path& path) {
  const char* text = path.prefix_text(0);
  auto& bytes = buffer.bytes();
  for (std::uint32_t i = 0; text && i < m_loaded_count; ++i) {
    const l_loaded& kept = m_loaded[i];
    if (!kept.path.equals(text)) continue;
    bytes.insert(bytes.count(), kept.bytes.buffer(), kept.bytes.count());  // a failure is thrown
    return e_read_file::read;
  }
  m_read.add(text);
  std::uint32_t before = bytes.count();
  e_read_file read = QTBconsoleHost::read_file(buffer, path);
  if (read != e_read_file::read) return read;
  // A read that ended early gave less than the file holds: not a whole load.
  // A file of the site may be written anew by this compile: it is read each time.
  std::uint32_t count = bytes.count() - before;
  if (count == m_shared_file.state().size && !m_book_folder.in_output(m_shared_file)) {
    keep_loaded(path.prefix_text(0), bytes.buffer() + before, count);
  }
  return e_read_file::read;
}

bool QTBbatchHost::peek_file_failed(n_frame::t_array_output& buffer, n_files::t_path& path) {
  // A file looked at is one a watch must follow, as one copied is.
  m_read.add(path.prefix_text(0));
  return QTBconsoleHost::peek_file_failed(buffer, path);
}

void QTBbatchHost::keep_loaded(const char* path, const unsigned char* bytes, std::uint32_t count) {
  if (!path || m_loaded_count == k_loaded) return;
  l_loaded& slot = m_loaded[m_loaded_count];
  slot.path.assign(path);
  if (!slot.path.equals(path)) return;
  auto copied = slot.bytes.assign(bytes, count);
  if (copied.failed()) {
    copied.mark_handled();
    return;
  }
  ++m_loaded_count;
}

void QTBbatchHost::forget_loaded() {
  for (std::uint32_t i = 0; i < m_loaded_count; ++i) {
    m_loaded[i].path.reserve(0, false);
    m_loaded[i].bytes.clear();
  }
  m_loaded_count = 0;
}

bool QTBbatchHost::save_file(n_frame::t_array_output& buffer, n_files::t_path& path) {
  bool failed = QTBconsoleHost::save_file(buffer, path);
  if (!failed && m_record_written) m_written.add(path.prefix_text(0));
  return failed;
}

bool QTBbatchHost::save_page(n_frame::t_array_output& buffer, n_files::t_path& path) {
  using e_write = n_files::t_book_folder::e_write;
  if (!m_writer.running()) return save_file(buffer, path);
  if (memory_ran_out()) return true;
  hold_site();
  m_settling = true;
  // No file of the compile's stays open while writes are taken.
  m_shared_file.close();
  n_app::n_batch::t_page_writer::t_job& job = m_writer.next(*this);
  m_settling = false;
  const char* text = path.prefix_text(0);
  if (m_book_folder.prepare(path, job.target) != e_write::written) return report_write_failed(e_write::not_opened, text);
  auto& bytes = buffer.bytes();
  job.count = bytes.count();
  job.path.assign(text);
  auto copied = job.count > 0 ? job.bytes.resize(job.count) : job.bytes.resize(job.bytes.count());
  if (copied.failed() || !job.path.equals(text)) {
    // Without memory for the copy the page is saved here and now.
    copied.mark_handled();
    settle();
    return save_file(buffer, path);
  }
  n_memory::memory_copy(job.bytes.buffer(), bytes.buffer(), job.count);
  m_book_folder.hold_folders(true);
  m_writer.give(job);
  return false;
}

bool QTBbatchHost::writes_to(n_files::t_book_folder::t_handle folder, const char* name) {
  return m_writer.any_given(
      [&](const n_app::n_batch::t_page_writer::t_job& job) { return n_files::t_book_folder::names(job.target, folder, name); });
}

void QTBbatchHost::settle() {
  if (m_settling || !m_writer.running()) return;
  m_settling = true;
  m_writer.settle(*this);
  m_settling = false;
  m_book_folder.hold_folders(false);
}

void QTBbatchHost::ended(n_app::n_batch::t_page_writer::t_job& job) {
  // Taken on the compile's thread, whose own look at that name has closed.
  if (job.target.held) job.outcome = n_files::t_book_folder::finish_held(job.target);
  m_book_folder.learn(job.target);
  if (report_write_failed(job.outcome, job.path.chars())) return;
  if (m_record_written) m_written.add(job.path.chars());
}

void QTBbatchHost::show_open_failure(const char* os_text) {
  n_app::n_batch::say(m_out, n_messages::open_failed, n_messages::t_arguments().add(os_text));
}

namespace n_app::n_batch {

bool absolute_name_failed(const char* os_path, n_character::t_string& absolute, n_character::t_string& name) {
  if (n_files::absolute_os_path_failed(absolute, os_path)) {
    absolute.assign("");
    return true;
  }
  return n_files::from_os_path_failed(name, absolute.chars());
}

void choose_forms(QTBconsoleHost& host, const t_batch_options& options) {
  switch (options.encoding) {
    case t_batch_options::encoding_utf8: host.choose_encoding(QTBconsoleHost::encoding_utf8); break;
    case t_batch_options::encoding_shift_jis: host.choose_encoding(QTBconsoleHost::encoding_shift_jis); break;
    default: host.choose_encoding(QTBconsoleHost::encoding_auto); break;
  }
  if (options.diagnostics == t_batch_options::diagnostics_editor) {
    // The document's name as given; one without a CP932 form cannot be opened.
    n_character::t_string given;
    n_files::from_os_text_failed(given, options.file);
    host.set_diagnostic_form(QTBconsoleHost::form_editor, given.chars());
  }
}

}  // namespace n_app::n_batch

int QTBbatchHost::compile(const char* os_path, const volatile std::sig_atomic_t* stop) {
  m_read.clear();
  m_written.clear();
  m_kept.clear().mark_handled();
  m_errors = m_warnings = 0;
  // Templates are read afresh by every compile.
  forget_loaded();
  std::uint32_t workers = m_jobs == 0 ? n_app::n_batch::t_page_writer::default_workers() : m_jobs;
  // One job is the compile's thread alone.
  if (workers > 1 && !m_writer.running()) m_writer.start_failed(workers);
  n_character::t_string absolute, name;
  if (n_app::n_batch::absolute_name_failed(os_path, absolute, name)) {
    // Without its working folder a relative name names nothing; a name
    // without a CP932 form cannot be opened inside the system.
    show_open_failure(absolute.length() > 0 ? absolute.chars() : os_path);
    return 2;
  }
  if (compile_to_end(name.chars(), stop) == e_begin::refused) return 2;
  return compile_status() < 0 ? 1 : 0;
}

bool QTBbatchHost::name_output_folder_failed(const char* os_path) {
  n_character::t_string absolute, name;
  if (n_app::n_batch::absolute_name_failed(os_path, absolute, name)) return true;
  set_output_folder(name.chars());
  return false;
}

namespace n_app::n_batch {

int run_batch(const t_batch_options& options) {
  // Nothing is drawn between slices: a switch per 64 yields still stops a
  // watch within moments, without a switch's cost at every line and fill.
  g_thread_stride = 64;
  QTBbatchHost host(stdout, n_system::is_terminal(stdout));
  host.set_quiet(options.quiet);
  host.record_written(options.clean);
  host.keep_diagnostics(options.serve);
  host.set_jobs(options.jobs);
  choose_forms(host, options);
  if (options.output && host.name_output_folder_failed(options.output)) {
    n_app::n_batch::complain(stderr, n_messages::output_unnamed, n_messages::t_arguments().add(options.output));
    return 2;
  }
  n_character::t_string problem;
  if (map_over_book_failed(options, problem)) {
    write_batch_usage_error(stderr, problem.chars());
    return 2;
  }
  t_site_preview preview(options, stdout, stderr);
  if (options.serve) {
    int refused = preview.start_serving();
    if (refused != 0) return refused;
  }
  if (options.watch) {
    int status = watch_and_compile(host, options, preview);
    preview.stop_serving();
    return finish_output(stdout, status);
  }
  return finish_output(stdout, compile_and_clean(host, options, preview));
}

int compile_and_clean(QTBbatchHost& host, const t_batch_options& options, t_site_preview& preview,
                      const volatile std::sig_atomic_t* stop) {
  host.finish_with(&options);
  int status = host.compile(options.file, stop);
  host.finish_with(nullptr);
  if (status == 2 || (stop && *stop)) return status;
  bool wrote = status == 0;
  // The browser's panel first: a page that reloads for the site finds the report it belongs with.
  preview.compile_reported(host.kept_diagnostics(), host.error_count(), host.warning_count());
  if (status == 0) status = host.finish_status();
  // --strict: a warning, the story's too, fails the run; the site is written all the same.
  if (status == 0 && options.strict && host.compile_status() > 0) status = 1;
  // Last: the site's address ends what a compile that wrote the site printed.
  if (wrote) preview.site_written(host);
  return status;
}

namespace {

bool ends_with(const char* name, const char* end) {
  std::size_t n = std::strlen(name), m = std::strlen(end);
  return n >= m && std::strcmp(name + n - m, end) == 0;
}

// A starter text file in the encoding asked for: a template as a template
// is converted for its site (its declared charset with it), the document by
// the same rule of its bytes. True when it has no exact form there.
bool starter_form_failed(const t_starter_file& file, bool utf8, n_frame::t_array<unsigned char>& out) {
  n_files::e_book_encoding encoding = utf8 ? n_files::book_utf8 : n_files::book_shift_jis;
  auto copied = out.assign(file.bytes, file.size);
  if (copied.failed()) {
    copied.mark_handled();
    return true;
  }
  if (ends_with(file.name, ".html")) {
    n_html::t_template_conversion done = n_html::convert_template(out, encoding);
    return done.failed || done.unreadable != 0;
  }
  n_html::e_template_bytes kind = n_html::template_bytes(file.bytes, file.size);
  const char* text = reinterpret_cast<const char*>(file.bytes);
  if (utf8 && kind == n_html::e_template_bytes::shift_jis) {
    n_character::t_string converted;
    std::uint32_t bad = 0;
    if (n_files::plain_cp932_to_utf8_failed(converted, text, file.size, bad) || bad != 0) return true;
    out.assign(reinterpret_cast<const unsigned char*>(converted.chars()), converted.length());  // a failure is thrown
  } else if (!utf8 && kind == n_html::e_template_bytes::utf8) {
    out.clear();
    if (n_files::utf8_to_cp932(out, text, file.size) != 0) return true;
  }
  return false;
}

#ifdef _WIN32
const char k_plain_punctuation[] = "/._-+:@,=\\";
#else
const char k_plain_punctuation[] = "/._-+:@%,=";
#endif

// The path as one word of a shell command: quoted where it holds more than
// letters, digits and the punctuation no shell treats specially.
void shell_word(n_character::t_string& out, const char* path) {
  bool plain = *path != 0;
  for (const char* p = path; *p; ++p) {
    char c = *p;
    bool safe = n_character::is_ascii_alnum(c) || std::strchr(k_plain_punctuation, c) != nullptr ||
                static_cast<unsigned char>(c) >= 0x80;
    if (!safe) plain = false;
  }
  if (plain) {
    out.assign(path);
    return;
  }
#ifdef _WIN32
  // cmd and PowerShell take a double-quoted word; Windows names hold no '"'.
  out.assign("\"");
  out.append(path);
  out.append("\"");
#else
  out.assign("'");
  for (const char* p = path; *p; ++p) {
    char one[2] = {*p, 0};
    out.append(*p == '\'' ? "'\\''" : one);
  }
  out.append("'");
#endif
}

}  // namespace

int finish_output(std::FILE* out, int status) {
  // A reader that went away saw what it wanted: the status is the compile's.
  if (n_system::flush_text(out) != n_system::e_flushed::failed) return status;
  complain(stderr, n_messages::stdout_failed);
  return status == 0 ? 1 : status;
}

int write_starter_set(const char* dir, std::FILE* out, std::FILE* err, bool utf8, bool english) {
  if (n_files::make_os_folders_failed(dir)) {
    complain(err, n_messages::init_folder_failed, n_messages::t_arguments().add(dir).add(std::strerror(errno)));
    return 1;
  }
  int status = 0;
  n_character::t_string document;
  const t_starter_file* files = english ? g_starter_files_en : g_starter_files;
  unsigned count = english ? g_starter_files_en_count : g_starter_files_count;
  for (unsigned i = 0; i < count; ++i) {
    t_starter_file file = files[i];
    n_frame::t_array<unsigned char> converted;
    if (ends_with(file.name, ".yqtb") || ends_with(file.name, ".html")) {
      if (starter_form_failed(file, utf8, converted)) {
        complain(err, n_messages::init_convert_failed,
                 n_messages::t_arguments().add(file.name).add(utf8 ? "UTF-8" : "Shift_JIS"));
        status = 1;
        continue;
      }
      file.bytes = converted.buffer();
      file.size = converted.count();
    }
    n_character::t_string path;
    n_files::join_os_path(path, dir, file.name);
    if (ends_with(file.name, ".yqtb")) document = path;
    switch (n_files::write_new_os_file(path.chars(), file.bytes, file.size)) {
      case n_files::e_new_file::written:
        if (out) say(out, n_messages::init_wrote, n_messages::t_arguments().add(path.chars()));
        break;
      case n_files::e_new_file::exists:
        if (out) say(out, n_messages::init_kept, n_messages::t_arguments().add(path.chars()));
        break;
      case n_files::e_new_file::failed:
        complain(err, n_messages::init_write_failed, n_messages::t_arguments().add(path.chars()).add(std::strerror(errno)));
        status = 1;
        break;
    }
  }
  if (out && status == 0 && document.length() > 0) {
    n_character::t_string word;
    shell_word(word, document.chars());
    say(out, n_messages::init_compile_hint, n_messages::t_arguments().add(word.chars()));
  }
  return status;
}

}  // namespace n_app::n_batch
