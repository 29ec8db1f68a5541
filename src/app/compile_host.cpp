// QTBconsoleHost: console line formats, the source document, the compile start and step, the file services.
#include "app/compile_host.h"

#include "files/codepage.h"
#include "files/document_kind.h"
#include "files/os_names.h"
#include "frame/allocator.h"
#include "frame/characters.h"
#include "frame/user_area.h"
#include "system/pause.h"

using n_character::text_len;

namespace {
// How often a compile tries again for a site that another compile holds.
constexpr std::int32_t k_site_retry_ms = 25;
}

QTBconsoleHost::QTBconsoleHost() = default;
QTBconsoleHost::~QTBconsoleHost() = default;

std::int32_t QTBconsoleHost::write(const void* bytes, std::uint32_t count) {
  std::uint32_t used = static_cast<std::uint32_t>(text_len(m_message.chars()));
  if (count == 0) return static_cast<std::int32_t>(k_buffer_size - used);
  const char* data = static_cast<const char*>(bytes);
  char* text = m_message.chars();
  for (std::uint32_t i = 0; data && i < count && data[i] && used < k_buffer_size - 1; ++i) text[used++] = data[i];
  text[used] = 0;
  return static_cast<std::int32_t>(count);
}

const char* QTBconsoleHost::last_line() { return m_line.empty() ? nullptr : m_line.chars(); }

void QTBconsoleHost::clear_message() { n_memory::memory_zero(m_message.chars(), k_buffer_size); }

void QTBconsoleHost::put_status() {
  m_line_kind = line_progress;
  m_line.assign(m_message.chars());
  show(m_line.chars(), false);
}

void QTBconsoleHost::put_line() {
  m_line_kind = m_outcome_next ? line_outcome : line_plain;
  m_outcome_next = false;
  m_line.assign(m_message.chars());
  show(m_line.chars(), true);
}

void QTBconsoleHost::put_form(n_messages::e_message form) {
  {
    n_frame::t_buffer_stream out(m_line.chars(), k_buffer_size);
    const char* text = m_message.chars();
    n_messages::expand(out, form, &text, 1, n_messages::language(), n_messages::cp932);
  }
  show(m_line.chars(), true);
}

void QTBconsoleHost::set_diagnostic_form(e_diagnostic_form form, const char* file) {
  m_form = form;
  m_editor_file.assign(file ? file : "");
}

void QTBconsoleHost::put_diagnostic(n_compiler::e_diagnostic_kind kind, std::uint32_t line, std::uint32_t column) {
  m_line_kind = line_diagnostic;
  QTBdiagnostic diagnostic;
  diagnostic.kind = kind;
  diagnostic.line = line;
  diagnostic.column = column;
  diagnostic.text = m_message.chars();
  diagnostic.code = n_messages::code(shown_message());
  diagnosed(diagnostic);
  {
    n_frame::t_buffer_stream out(m_line.chars(), k_buffer_size);
    if (m_form == form_editor) n_compiler::write_editor_form(out, m_editor_file.text(), diagnostic);
    else n_compiler::write_console_form(out, diagnostic);
  }
  show(m_line.chars(), true);
}

void QTBconsoleHost::put_phase() {
  m_line_kind = line_phase;
  put_form(n_messages::console_phase);
}

void QTBconsoleHost::put_warning(std::uint32_t line, std::uint32_t column) {
  put_diagnostic(n_compiler::diagnostic_warning, line, column);
}

void QTBconsoleHost::put_error(std::uint32_t line, std::uint32_t column) {
  put_diagnostic(n_compiler::diagnostic_error, line, column);
}

void QTBconsoleHost::put_internal_error(std::uint32_t line) {
  put_diagnostic(n_compiler::diagnostic_internal_error, line, 0);
}

bool QTBconsoleHost::open_source_failed() {
  // A folder opens for reading on POSIX and then reads as an empty document.
  if (n_files::t_file::query(m_source_path.prefix_text(0)).kind != n_files::t_file::kind_file) return true;
  n_character::t_string os;
  if (n_files::to_os_path_failed(os, m_source_path.prefix_text(0))) return true;
  return m_source_stream.open(os.chars(), 1, false);
}

void QTBconsoleHost::set_source(const char* path) {
  n_files::t_os_splitter splitter;
  m_source_path.make_empty();
  m_source_path.join(path, &splitter);
  close_source();
  // Reads stay below the document's folder, writes below its output/ or
  // below the folder the user named.
  n_files::t_path folder = m_source_path;
  folder.drop_last();
  m_book_folder.set_source(folder);
  bool named = m_named_output.length() > 0;
  if (named) {
    m_output_path.make_empty();
    m_output_path.join(m_named_output.chars(), &splitter);
  } else {
    m_output_path = folder;
    m_output_path.add_component("output");
  }
  m_book_folder.set_output(m_output_path, named);
}

void QTBconsoleHost::site_address(n_character::t_string& url) const {
  n_files::t_path index = m_output_path;
  index.add_component("index.html");
  n_character::t_string os;
  const char* text = index.prefix_text(0);
  if (!text || n_files::to_os_path_failed(os, text)) {
    url.reserve(0, false);
    return;
  }
  n_files::file_url(url, os.chars());
}

void QTBconsoleHost::close_files() {
  // Writes still on their way need the folders' handles, and their names
  // free of the compile's own handles.
  m_shared_file.close();
  settle();
  m_book_folder.close();
}

QTBconsoleHost::e_begin QTBconsoleHost::compile_to_end(const char* path, const volatile std::sig_atomic_t* stop) {
  set_source(path);
  if (begin_compile() == e_begin::refused) return e_begin::refused;
  bool stopped = false;
  while (!step_compile()) {
    if (stop && *stop) {
      stopped = true;
      break;
    }
  }
  compile_ended(stopped);
  close_source();
  close_files();
  return e_begin::started;
}

bool QTBconsoleHost::source_refused() {
  const char* path = m_source_path.prefix_text(0);
  n_files::t_document_sniffer sniffer;
  bool unreadable = n_files::sniff_document_failed(path, sniffer);
  if (unreadable || sniffer.foreign()) {
    close_source();
    next_line_is_outcome();
    QTBmessage(this, unreadable ? n_messages::open_failed : n_messages::not_a_document).arg(path);
    return true;
  }
  if (m_encoding_choice == encoding_auto) {
    // A document of ASCII alone says nothing: its page template tells.
    bool utf8 = sniffer.utf8_book() || (sniffer.ascii_only() && page_template_utf8());
    set_source_encoding(utf8 ? n_files::book_utf8 : n_files::book_shift_jis);
  } else {
    set_source_encoding(m_encoding_choice == encoding_utf8 ? n_files::book_utf8 : n_files::book_shift_jis);
  }
  return false;
}

bool QTBconsoleHost::page_template_utf8() {
  // Templates of a few hundred kilobytes are read whole; a declaration comes first.
  constexpr std::uint32_t k_most = 1048576;
  n_files::t_path path = m_book_folder.source_root();
  path.add_component("template_page.html");
  n_files::t_file file;
  if (m_book_folder.open_read(path, file) != n_files::t_book_folder::e_read::opened) return false;
  std::uint32_t size = file.state().size < k_most ? file.state().size : k_most;
  n_frame::t_array<unsigned char> bytes;
  auto grown = bytes.resize(size);
  if (grown.failed()) {
    grown.mark_handled();
    return false;
  }
  std::uint32_t got = 0;
  while (got < size) {
    std::int64_t n = file.read(bytes.buffer() + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::uint32_t>(n);
  }
  return n_files::utf8_template(bytes.buffer(), got);
}

void QTBconsoleHost::forget_last_compile() {
  m_failures = n_memory::t_allocator::failures();
  m_out_of_memory = false;
  // Until its compile reads, no code stands for another character.
  n_frame::set_current_user_area(nullptr);
  m_lock_failure_told = false;
  for (l_copy& copy : m_copies) copy.destination.reserve(0, false);
}

QTBconsoleHost::e_begin QTBconsoleHost::begin_compile() {
  forget_last_compile();
  // Folders are opened afresh for every compile.
  m_book_folder.close();
  if (open_source_failed()) {
    report_open_failure(m_source_path.prefix_text(0));
    return e_begin::refused;
  }
  if (source_refused()) return e_begin::refused;
  compile_opened();
  QTBmessage(this, n_messages::document_line).arg(m_source_path.prefix_text(0));
  start_compile();
  return e_begin::started;
}

bool QTBconsoleHost::memory_ran_out() {
  if (m_out_of_memory || n_memory::t_allocator::failures() == m_failures) return m_out_of_memory;
  m_out_of_memory = compile_status() >= 0;
  if (m_out_of_memory) QTBmessage(this, n_messages::out_of_memory);
  // The message's own shortage is part of this one.
  m_failures = n_memory::t_allocator::failures();
  return m_out_of_memory;
}

void QTBconsoleHost::report_open_failure(const char* text) {
  next_line_is_outcome();
  QTBmessage(this, n_messages::open_failed).arg(text);
}

void QTBconsoleHost::close_source() { m_source_stream.close(); }

void QTBconsoleHost::start_compile() {
  t_compiler_pointer fresh;
  fresh.create(this);
  m_compiler = fresh;  // the previous compiler goes only after the new one exists
  if (m_compiler) m_compiler->start();
  set_compile_status(0);
  QTBmessage(this, n_messages::compile_started);
  if (source_encoding() == n_files::book_utf8) QTBmessage(this, n_messages::encoding_utf8);
  // Without a compiler or its thread nothing would run: say so, so that the
  // verdict is the failure one rather than a clean finish.
  if (!m_compiler) {
    QTBmessage(this, n_messages::compiler_memory);
  } else if (!m_compiler->thread()) {
    QTBmessage(this, n_messages::thread_memory);
  }
}

bool QTBconsoleHost::step_compile() {
  bool running = n_process::t_compile_channel::step() != 0;
  // A thread left behind is marked dead when the next compile replaces its
  // compiler, as after a stop.
  if (!memory_ran_out() && running) return false;
  next_line_is_outcome();
  if (compile_status() < 0) {
    QTBmessage(this, n_messages::compile_aborted);
  } else {
    QTBmessage(this, n_messages::compile_finished);
  }
  return true;
}

namespace {

// What a message names for a path below root: the value as the book gave it,
// or the whole path where it lies elsewhere.
const char* named_below(n_files::t_book_folder& book, const n_files::t_path& root, const n_files::t_path& path) {
  const char* below = book.below(root, path);
  return below ? below : path.prefix_text(0);
}

}  // namespace

void QTBconsoleHost::hold_site() {
  using e_lock = n_files::t_book_folder::e_lock;
  e_lock got = m_book_folder.lock_output();
  if (got == e_lock::failed && !m_lock_failure_told) {
    m_lock_failure_told = true;
    QTBmessage(this, n_messages::site_lock_failed).arg(m_output_path.prefix_text(0));
  }
  if (got != e_lock::busy) return;
  site_wait_begins();
  do {
    // Shown at every try: a terminal that skipped it for coming too soon
    // after the last progress line shows it at a later one.
    QTBmessage(this, n_messages::site_busy).arg(m_output_path.prefix_text(0));
    wait_for_site();
  } while (m_book_folder.lock_output() == e_lock::busy);
}

void QTBconsoleHost::wait_for_site() {
  n_system::pause_cut_short(k_site_retry_ms);
  if (m_compiler) m_compiler->yield_now();
}

bool QTBconsoleHost::copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) {
  using e_copy = n_files::t_book_folder::e_copy;
  if (memory_ran_out()) return true;
  hold_site();
  const char* to = destination.prefix_text(0);
  const char* from = source.prefix_text(0);
  // A picture that every page shows is opened and compared once per compile.
  if (!always && copied_before(to, from)) return false;
  e_copy outcome = m_book_folder.copy(destination, source, always);
  if ((outcome == e_copy::copied || outcome == e_copy::kept) && !always) {
    remember_copy(destination.prefix_text(0), source.prefix_text(0));
  }
  return report_copy_failed(outcome, destination, source, always);
}

bool QTBconsoleHost::report_copy_failed(n_files::t_book_folder::e_copy outcome, n_files::t_path& destination,
                                        n_files::t_path& source, bool always) {
  using e_copy = n_files::t_book_folder::e_copy;
  switch (outcome) {
    case e_copy::copied:
    case e_copy::kept:
      return false;
    case e_copy::source_missing:
      QTBmessage(this, n_messages::file_missing).arg(source.prefix_text(0));
      return true;
    case e_copy::source_outside:
      // The one file copied always is the cover's template.
      if (always) {
        QTBmessage(this, n_messages::template_outside).arg(named_below(m_book_folder, m_book_folder.source_root(), source));
        QTBmessage(this, n_messages::file_missing).arg(source.prefix_text(0));
      } else {
        QTBmessage(this, n_messages::copy_outside_source)
            .arg(named_below(m_book_folder, m_book_folder.source_root(), source));
      }
      return true;
    case e_copy::destination_in_use:
      QTBmessage(this, n_messages::copy_destination_in_use).arg(destination.prefix_text(0));
      return false;
    case e_copy::failed:
      break;
  }
  QTBmessage(this, n_messages::copy_failed).arg(source.prefix_text(0)).arg(destination.prefix_text(0));
  return true;
}

bool QTBconsoleHost::copied_before(const char* destination, const char* source) const {
  if (!destination || !source) return false;
  for (const l_copy& copy : m_copies) {
    if (!copy.destination.equals(destination) || !copy.source.equals(source)) continue;
    // Neither changed since: the same sizes and times, and the source's time
    // older than the copy (an edit within the copy's own clock step would
    // keep the time it had).
    n_files::t_file_facts from, to;
    return !n_files::t_file::facts_of_failed(source, from) && !n_files::t_file::facts_of_failed(destination, to) &&
           from.size == copy.from.size && from.modified == copy.from.modified && to.size == copy.to.size &&
           to.modified == copy.to.modified && to.settled == copy.to.settled && from.modified < to.settled;
  }
  return false;
}

namespace {

// Whether the name ends in ".html", letters of either case: a file that a
// page write on its way may replace, which the copy must wait for.
bool may_be_written(const char* name) {
  std::size_t length = n_character::text_len(name);
  return length >= 5 && n_character::same_folded(name + length - 5, 5, ".html", 5);
}

}  // namespace

void QTBconsoleHost::remember_copy(const char* destination, const char* source) {
  if (!destination || !source || may_be_written(destination)) return;
  n_files::t_file_facts from, to;
  if (n_files::t_file::facts_of_failed(source, from) || n_files::t_file::facts_of_failed(destination, to) ||
      from.size != to.size) {
    return;
  }
  for (l_copy& copy : m_copies) {
    if (copy.destination.equals(destination) && copy.source.equals(source)) {
      copy.from = from;
      copy.to = to;
      return;
    }
  }
  l_copy& slot = m_copies[m_next_copy];
  slot.from = from;
  slot.to = to;
  slot.destination.assign(destination);
  slot.source.assign(source);
  // A text cut short by a lack of memory must match nothing.
  if (!slot.destination.equals(destination) || !slot.source.equals(source)) {
    slot.destination.reserve(0, false);
    return;
  }
  m_next_copy = (m_next_copy + 1) % k_copies;
}

n_files::t_book_folder::e_read QTBconsoleHost::read_below(n_frame::t_array_output& buffer, n_files::t_path& path) {
  using e_read = n_files::t_book_folder::e_read;
  m_shared_file.close();
  e_read read = m_book_folder.open_read(path, m_shared_file);
  if (read != e_read::opened) return read;
  // At most the size the file had when it was opened: some system files
  // (/proc) say they are empty and then never end.
  std::uint32_t left = m_shared_file.state().size;
  unsigned char block[1024];
  auto& bytes = buffer.bytes();
  while (left > 0) {
    std::uint32_t want = left < sizeof block ? left : static_cast<std::uint32_t>(sizeof block);
    std::int64_t got = m_shared_file.read(block, want);
    if (got <= 0) break;
    bytes.insert(bytes.count(), block, static_cast<std::uint32_t>(got));  // a failure is thrown
    left -= static_cast<std::uint32_t>(got);
    if (got < static_cast<std::int64_t>(want)) break;
  }
  return e_read::opened;
}

QTBhost::e_read_file QTBconsoleHost::read_file(n_frame::t_array_output& buffer, n_files::t_path& path) {
  using e_read = n_files::t_book_folder::e_read;
  switch (read_below(buffer, path)) {
    case e_read::opened:
      return e_read_file::read;
    case e_read::missing:
      return e_read_file::missing;
    case e_read::outside:
      QTBmessage(this, n_messages::template_outside).arg(named_below(m_book_folder, m_book_folder.source_root(), path));
      return e_read_file::failed;
    case e_read::unreadable:
      break;
  }
  report_unopened(path.prefix_text(0));
  return e_read_file::failed;
}

bool QTBconsoleHost::load_file(n_frame::t_array_output& buffer, n_files::t_path& path) {
  e_read_file read = read_file(buffer, path);
  if (read == e_read_file::missing) report_unopened(path.prefix_text(0));
  return read != e_read_file::read;
}

bool QTBconsoleHost::peek_file_failed(n_frame::t_array_output& buffer, n_files::t_path& path) {
  return read_below(buffer, path) != n_files::t_book_folder::e_read::opened;
}

void QTBconsoleHost::report_unopened(const char* path) { QTBmessage(this, n_messages::read_open_failed).arg(path); }

bool QTBconsoleHost::save_file(n_frame::t_array_output& buffer, n_files::t_path& path) {
  m_shared_file.close();
  if (memory_ran_out()) return true;
  hold_site();
  auto& bytes = buffer.bytes();
  return report_write_failed(m_book_folder.write(path, bytes.buffer(), bytes.count()), path.prefix_text(0));
}

bool QTBconsoleHost::report_write_failed(n_files::t_book_folder::e_write outcome, const char* path) {
  using e_write = n_files::t_book_folder::e_write;
  if (outcome == e_write::not_opened) {
    QTBmessage(this, n_messages::write_open_failed).arg(path);
    return true;
  }
  // A short write (a full disk, an I/O error) must not pass as a saved file.
  if (outcome == e_write::not_written) {
    QTBmessage(this, n_messages::write_failed).arg(path);
    return true;
  }
  return false;
}

bool QTBconsoleHost::path_missing(n_files::t_path& path) {
  // While the shared file holds the handle of the last load or save, its open refuses.
  if (m_shared_file.is_open()) return true;
  // The name itself answers, a link for itself: what it leads to is not looked at.
  const char* text = path.prefix_text(0);
  return !text || !n_files::t_file::name_taken(text);
}
