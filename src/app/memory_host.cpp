// QTBmemoryHost: a compile of an editor's text that writes nothing.
#include "app/memory_host.h"

#include "files/byte_checks.h"
#include "files/codepage.h"
#include "files/document_kind.h"
#include "html/story.h"
#include "messages/catalogue.h"

void QTBmemoryHost::keep(n_compiler::e_diagnostic_kind kind, std::uint32_t line, std::uint32_t column) {
  std::uint32_t at = m_diagnostics.count();
  auto grown = m_diagnostics.resize(at + 1);
  if (grown.failed()) {
    // A diagnostic that cannot be kept still counts in the status.
    grown.mark_handled();
    return;
  }
  t_diagnostic& kept = m_diagnostics[at];
  kept.kind = kind;
  kept.line = line;
  kept.column = column;
  kept.text.assign(message_text());
  kept.code = shown_message() < n_messages::message_count ? n_messages::code(shown_message()) : 0;
}

n_files::e_book_encoding QTBmemoryHost::encoding_of(const char* utf8, std::uint32_t length) {
  // The file as saved tells, where its bytes say anything.
  n_files::t_document_sniffer sniffer;
  if (!n_files::sniff_document_failed(m_source_path.prefix_text(0), sniffer) && !sniffer.ascii_only()) {
    return sniffer.encoding();
  }
  n_files::t_utf8_check check;
  check.feed(reinterpret_cast<const unsigned char*>(utf8), length);
  if (check.non_ascii()) return n_files::book_utf8;
  return page_template_utf8() ? n_files::book_utf8 : n_files::book_shift_jis;
}

void QTBmemoryHost::compile(const char* path, const char* utf8, std::uint32_t length) {
  m_diagnostics.clear().mark_handled();
  forget_last_compile();
  set_source(path);
  n_files::e_book_encoding encoding = encoding_of(utf8, length);
  set_source_encoding(encoding);
  if (encoding == n_files::book_utf8) {
    m_input.attach(utf8, length);
  } else {
    m_cp932.clear().mark_handled();
    n_files::utf8_to_cp932(m_cp932, utf8, length);
    m_input.attach(m_cp932.buffer(), m_cp932.count());
  }
  start_compile();
  while (!step_compile()) {
  }
  const QTBbook* composed = book();
  if (composed && compile_status() >= 0) {
    QTBstorySummary summary;
    // The story's texts are read again from the text in memory.
    n_html::check_story_failed(this, *composed, *compiler(), summary);
  }
  close_files();
}

QTBconsoleHost::e_begin QTBmemoryHost::compile_document(const char* path) {
  m_diagnostics.clear().mark_handled();
  m_from_file = true;
  e_begin begun = compile_to_end(path);
  m_from_file = false;
  return begun;
}

void QTBmemoryHost::compile_opened() {
  if (!m_from_file) return;
  m_cp932.clear().mark_handled();
  unsigned char block[65536];
  for (;;) {
    std::int32_t got = m_source_stream.read_part(block, sizeof block);
    if (got <= 0) break;
    auto kept = m_cp932.insert(m_cp932.count(), block, static_cast<std::uint32_t>(got));
    if (kept.failed()) {
      // The allocator counted the failure: the compile ends with its internal error.
      kept.mark_handled();
      break;
    }
  }
  m_input.attach(m_cp932.buffer(), m_cp932.count());
}

bool QTBmemoryHost::copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) {
  using e_copy = n_files::t_book_folder::e_copy;
  using e_read = n_files::t_book_folder::e_read;
  if (memory_ran_out()) return true;
  m_shared_file.close();
  e_copy outcome = e_copy::failed;
  switch (m_book_folder.open_read(source, m_shared_file)) {
    case e_read::opened: outcome = e_copy::kept; break;
    case e_read::missing: outcome = e_copy::source_missing; break;
    case e_read::outside: outcome = e_copy::source_outside; break;
    case e_read::unreadable: outcome = e_copy::failed; break;
  }
  m_shared_file.close();
  return report_copy_failed(outcome, destination, source, always);
}

bool QTBmemoryHost::save_file(n_frame::t_array_output&, n_files::t_path&) {
  m_shared_file.close();
  return memory_ran_out();
}
