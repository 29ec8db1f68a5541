// The host of a compile as both programs run it: the message and line buffers
// with the console line formats, the source document, and the file services
// on one shared file object. How a finished line is shown is left to the
// program (the dialog's console, or standard output).
#pragma once

#include <csignal>
#include <cstdint>

#include "compiler/host.h"
#include "files/book_folder.h"
#include "files/file.h"
#include "files/path.h"
#include "frame/file_stream.h"
#include "frame/counted.h"
#include "frame/tstring.h"
#include "html/converter.h"

class QTBconsoleHost : public QTBhost {
 public:
  static constexpr std::uint32_t k_buffer_size = 1024;

  QTBconsoleHost();
  ~QTBconsoleHost() override;

  std::int32_t write(const void* bytes, std::uint32_t count) override;
  bool aborted() override { return false; }

  const char* last_line() override;
  void clear_message() override;
  void put_status() override;
  void put_line() override;
  void put_phase() override;
  void put_warning(std::uint32_t line, std::uint32_t column) override;
  void put_error(std::uint32_t line, std::uint32_t column) override;
  void put_internal_error(std::uint32_t line) override;

  n_frame::t_input* source_stream() override { return &m_source_stream; }
  // The document file that source_stream reads, while it is open.
  const n_frame::t_file_stream& source_file() const { return m_source_stream; }
  n_files::t_path* source_path() override { return &m_source_path; }
  n_files::t_path* output_path() override { return &m_output_path; }

  bool copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) override;
  // read_file, a missing file reported as one that cannot be opened.
  bool load_file(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  e_read_file read_file(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  bool peek_file_failed(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  bool save_file(n_frame::t_array_output& buffer, n_files::t_path& path) override;
  bool path_missing(n_files::t_path& path) override;

  using t_compiler_pointer = n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<QTBhtmlConverter>;

  // A new converter for this host replaces the previous one (whose thread is
  // then dead) and its thread is started; the status restarts at 0.
  void start_compile();
  // One slice of the compile; true when it has ended (the verdict is shown).
  // Memory that a part of the compile could not get ends a compile that has
  // reported no error yet, with the internal error "メモリが不足しています",
  // and nothing is written or copied after it: what the framework absorbed
  // into an empty or shorter text never passes for a site without errors.
  bool step_compile();
  QTBhtmlConverter* compiler() const { return m_compiler.target(); }

  // The source path becomes the document at a CP932 path of the system; the source
  // stream is closed.
  void set_source(const char* path);
  // The site goes to the folder at this absolute CP932 POSIX path, reached as
  // named (links and all); null: output/ beside the document. Takes effect
  // with the next set_source.
  void set_output_folder(const char* path) { m_named_output.assign(path); }
  // Whether a compile was started; refused: the reason is shown.
  enum class e_begin { started, refused };
  // Compiles the document at path to its end, stepping without a timer, or
  // until stop becomes non-zero; refused when it cannot be opened (the failure
  // line is shown).
  e_begin compile_to_end(const char* path, const volatile std::sig_atomic_t* stop = nullptr);
  // The compile start once the source path is set: opens the document and
  // starts its compile, or shows why it cannot.
  e_begin begin_compile();
  // Opens the source stream on the source path (OS name converted); true on failure.
  bool open_source_failed();
  // The line that says the document named text cannot be opened.
  void report_open_failure(const char* text);
  // Before the compile writes its site: the site's lock, waited for while
  // another compile holds it (site_wait_begins first, then a status line at every
  // try, wait_for_site between two); a lock that cannot be taken is a plain
  // line, once per compile, and the writes go on without it.
  void hold_site();
  // The internal error of a write of the file at path (its text) that did not
  // succeed; true unless it was written.
  bool report_write_failed(n_files::t_book_folder::e_write outcome, const char* path);
  void close_source();
  // Releases the shared file and the book folder's handles (a compile's end).
  void close_files();
  // The file: URL of index.html in the site's folder (the output path); empty
  // when memory ran out or the path has no OS form.
  void site_address(n_character::t_string& url) const;
  // The folders the compile reads below and writes below; set with the source.
  n_files::t_book_folder& book_folder() { return m_book_folder; }

  const char* message_text() const { return m_message.chars(); }

  // What the line being shown is, for a program that shows only some lines.
  enum e_line_kind { line_progress, line_plain, line_phase, line_diagnostic, line_outcome };

  // How a book's encoding is decided: from its document (the default), or as given.
  enum e_encoding_choice : std::uint8_t { encoding_auto, encoding_shift_jis, encoding_utf8 };
  void choose_encoding(e_encoding_choice choice) { m_encoding_choice = choice; }

  // How warnings and errors are shown: as the console's lines (the dialog's
  // form and yqtbc's default), or in the editor form naming file (CP932).
  enum e_diagnostic_form : std::uint8_t { form_console, form_editor };
  void set_diagnostic_form(e_diagnostic_form form, const char* file = nullptr);
  e_diagnostic_form diagnostic_form() const { return m_form; }

 protected:
  // Called between a successful open and the first line of the compile.
  virtual void compile_opened() {}
  // Between two tries for a site that another compile holds: a pause, then
  // the compile's thread yields.
  virtual void wait_for_site();
  // Once, when a wait for a site that another compile holds begins.
  virtual void site_wait_begins() {}
  // Called by compile_to_end once the compile has ended (or was stopped),
  // while its folders are still held.
  virtual void compile_ended(bool stopped) { (void)stopped; }
  // Shows the line buffer's text: in place of the current line, then, when
  // finished, ends that line.
  virtual void show(const char* text, bool finished) = 0;
  // Each warning and error as it is reported, before its line is shown.
  virtual void diagnosed(const QTBdiagnostic& diagnostic) { (void)diagnostic; }

  QTBstrBuffer<k_buffer_size>& line_buffer() { return m_line; }
  // The kind of the line that show() is given; valid during show().
  e_line_kind line_kind() const { return m_line_kind; }
  // The messages of a copy's outcome as copy_used_file shows them; true when
  // the copy counts as failed.
  bool report_copy_failed(n_files::t_book_folder::e_copy outcome, n_files::t_path& destination,
                          n_files::t_path& source, bool always);
  // What a new compile starts without: the memory shortage and the copies
  // of the last one.
  void forget_last_compile();
  // Whether the page template beside the document is written for a UTF-8
  // book (read below the book's folder only; false when it cannot be read).
  bool page_template_utf8();
  // Makes the next plain line an outcome: the open failure or the verdict.
  void next_line_is_outcome() { m_outcome_next = true; }
  // Whether memory ran out in this compile before any error was reported:
  // the first look that finds it shows the internal error.
  bool memory_ran_out();
  // A copy (not always) that ended with its destination as large as its
  // source is answered again by the two sizes alone while both keep that
  // size: what the copy would decide by.
  bool copied_before(const char* destination, const char* source) const;
  void remember_copy(const char* destination, const char* source);

  // Declared first so that it goes last: the compiler outlives the source
  // stream, the shared file and the source path when the host ends.
  t_compiler_pointer m_compiler;
  n_frame::t_file_stream m_source_stream;
  n_files::t_file m_shared_file;
  n_files::t_book_folder m_book_folder;
  n_files::t_path m_source_path;
  n_files::t_path m_output_path;
  n_character::t_string m_named_output;  // empty: output/ beside the document

 private:
  // The message buffer's text inside a form of the catalogue.
  void put_form(n_messages::e_message form);
  void put_diagnostic(n_compiler::e_diagnostic_kind kind, std::uint32_t line, std::uint32_t column);
  // Refuses a file that is no book (true, the reason is shown), else decides
  // the book's encoding.
  bool source_refused();
  // The internal error of a file at path (its text) that cannot be opened for reading.
  void report_unopened(const char* path);
  // Reads path whole into the buffer, below the book's folder only; shows nothing.
  n_files::t_book_folder::e_read read_below(n_frame::t_array_output& buffer, n_files::t_path& path);

  e_encoding_choice m_encoding_choice = encoding_auto;
  e_diagnostic_form m_form = form_console;
  n_character::t_string m_editor_file;

  QTBstrBuffer<k_buffer_size> m_line;
  QTBstrBuffer<k_buffer_size> m_message;
  e_line_kind m_line_kind = line_plain;
  bool m_outcome_next = false;
  std::uint64_t m_failures = 0;  // the allocator's failures when last looked at
  bool m_out_of_memory = false;   // memory_ran_out found it in this compile
  bool m_lock_failure_told = false;  // the site's lock could not be taken, and this compile said so
  struct l_copy {
    n_character::t_string destination;
    n_character::t_string source;
    n_files::t_file_facts from;  // the source's size and time, and the destination's
    n_files::t_file_facts to;
  };
  static constexpr std::uint32_t k_copies = 16;
  l_copy m_copies[k_copies];   // copies remembered by copied_before, the newest at m_next_copy - 1
  std::uint32_t m_next_copy = 0;
};
