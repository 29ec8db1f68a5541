// QTBcompiler: the reading of a document into a book, the composition and the label check.
#include "compiler/compiler.h"

#include "files/codepage.h"
#include "files/document_kind.h"
#include "frame/file_stream.h"
#include "frame/text.h"
#include "frame/text_stream.h"

using n_character::t_string;

namespace {

// In classify's answers this puts no limit on a piece, as against the 1 that sets a signal
// character apart.
constexpr std::uint32_t k_whole = UINT32_MAX;

// Scratch strings of the split at "=", shared by every call on the one compile thread.
t_string g_split_name;
// Both strings hold only until the next split_field_named. store_property keeps a pointer into
// g_split_name up to its last message, so no other split may run in between.
t_string g_split_value;

// NUL is not a signal, so an empty line can be tested by its first character.
bool is_signal(char c) { return c == '$' || c == ':' || c == '@'; }

}  // namespace

QTBcompiler::QTBcompiler(QTBhost* host) : m_host(host) {}

QTBcompiler::~QTBcompiler() {
  if (n_frame::current_user_area() == &m_area) n_frame::set_current_user_area(nullptr);
}

void QTBcompiler::escaped(int kind) {
  QTBmessage(m_host, n_messages::exception_escaped).arg(static_cast<std::uint32_t>(kind));
}

void QTBcompiler::execute() {
  if (!m_book.create()) {
    QTBmessage(m_host, n_messages::book_memory);
    return;
  }
  QTBmessage(m_host, n_messages::phase_reading);
  // From here on the codes that stand for a UTF-8 book's characters are this compile's.
  bool utf8 = m_host->source_encoding() == n_files::book_utf8;
  m_area.clear();
  n_frame::set_current_user_area(utf8 ? &m_area : nullptr);
  m_area_full_reported = false;
  m_lines.attach(m_host->source_stream(), utf8, &m_area);
  m_again_attached = false;
  m_stamped = false;
  m_change_reported = false;
  prepare();
  n_compiler::parse_lines(this, this, this, m_host);
}

bool QTBcompiler::next_line(t_line* line, QTBmonitor*) {
  if (!line) return false;
  // A status line per line read: made only where it can be shown.
  if (m_host->shows_status()) QTBmessage(m_host, n_messages::reading_line).arg(line->number);
  yield();
  bool utf8 = m_host->source_encoding() == n_files::book_utf8;
  m_line_log.clear();
  n_compiler::t_document_line read;
  if (!m_lines.next(read, utf8 ? &m_line_log : nullptr)) {
    // Without a block to read into the rest of the document would silently be lost.
    if (m_lines.out_of_memory()) QTBmessage(m_host, n_messages::line_buffer_memory, line->number);
    return true;
  }
  line->text = read.text;
  line->length = read.length;
  m_line_start = read.start;
  m_line_end = read.end;
  report_line(line->number, read.cut, read.text[0] == '#');
  return false;
}

void QTBcompiler::report_line(std::uint32_t number, bool cut, bool comment) {
  if (cut) {
    QTBmessage(m_host, n_messages::line_too_long, number);
  }
  if (m_host->source_encoding() != n_files::book_utf8) return;
  // A comment is dropped whole, whatever it holds.
  if (comment) return;
  for (std::uint32_t i = 0; i < m_line_log.faults.count(); ++i) {
    const n_files::t_char_fault& fault = m_line_log.faults[i];
    // A character without a CP932 form is refused only once the user-defined
    // area is full; from then on every new one is: the first names the cause.
    bool refused = fault.kind != n_files::fault_invalid;
    if (refused && m_area_full_reported) continue;
    m_area_full_reported = m_area_full_reported || refused;
    std::uint32_t column = fault.column + 1;
    if (refused) {
      QTBmessage(m_host, n_messages::lacking_characters_full, number, column)
          .arg_hex(n_files::utf8_code_point(fault.bytes, fault.count), 4)
          .arg(column);
      continue;
    }
    // The bytes in hexadecimal, the first eight at most.
    char bytes[64];
    {
      n_frame::t_buffer_stream out(bytes, sizeof bytes);
      std::uint32_t shown = fault.count < sizeof fault.bytes ? fault.count : sizeof fault.bytes;
      out.set_radix(16).set_width(2).set_fill('0');
      for (std::uint32_t b = 0; b < shown; ++b) out.write_text(b == 0 ? "0x" : " 0x").write_unsigned(fault.bytes[b]);
      if (shown < fault.count) out.write_text(" …");
    }
    QTBmessage(m_host, n_messages::invalid_utf8, number, column).arg(bytes).arg(column);
  }
}

std::uint32_t QTBcompiler::classify(const t_line& line, std::uint32_t index) {
  if (index == 0) return is_signal(line.text[0]) ? 1 : k_whole;
  if (index == 1) return k_whole;
  return 0;
}

t_line* QTBcompiler::handle_piece(t_line* state, QTBmonitor*, t_line* piece) {
  std::uint32_t number = state->number;
  if (piece) {
    bool comment = piece->text[0] == '#';
    if (m_in_comment || m_skipped) return state;  // the rest of a comment line, or of one skipped
    if (m_pieces > 2) {
      QTBmessage(m_host, n_messages::line_split_invalid, number).arg(number);
      return nullptr;
    }
    if (comment && m_pieces != 0) {
      // "@#x": what follows the signal cannot be a comment; the line is the author's to mend.
      const char signal[2] = {m_fields[0].text[0], 0};
      QTBmessage(m_host, n_messages::hash_after_signal, number).arg(signal);
      m_skipped = true;
      return state;
    }
    if (comment) {
      m_in_comment = true;
      return state;
    }
    m_fields[m_pieces] = *piece;
    ++m_pieces;
    return state;
  }

  std::uint32_t pieces = m_pieces;
  bool comment = m_in_comment;
  bool skipped = m_skipped;
  m_pieces = 0;
  m_in_comment = false;
  m_skipped = false;
  if (comment) return state;
  if (pieces == 0) return end_page_failed() ? nullptr : state;

  if (!m_in_page) {
    m_page.clear();
    m_in_page = true;
    m_page.first_line = number;
    m_page.start = m_line_start;
  }
  // The page's lines reach this far in the document; its text is read again from there when written.
  m_page.end = m_line_end;
  // A line skipped for its error still opens a page, as any malformed line does.
  if (skipped) return state;

  const char* head = m_fields[0].text;
  bool signal = is_signal(head[0]) && m_fields[0].length == 1;
  if (pieces == 1 && !signal) {
    ++m_page.text_lines;
    return state;
  }
  if (!signal) return state;
  switch (head[0]) {
    case '$': return store_property(state, number, pieces);
    case ':': store_label(number, pieces); return state;
    default: store_jump(number, pieces); return state;
  }
}

bool QTBcompiler::split_field_named(bool& has_value) {
  const char* field = m_fields[1].text;
  const char* equals = field;
  while (*equals && *equals != '=') ++equals;
  g_split_name.assign(field, static_cast<std::uint32_t>(equals - field));
  n_character::text_trim(g_split_name.chars());
  has_value = *equals == '=';
  g_split_value.assign(has_value ? equals + 1 : "");
  n_character::text_trim(g_split_value.chars());
  return g_split_name.length() > 0;
}

t_line* QTBcompiler::store_property(t_line* state, std::uint32_t line, std::uint32_t pieces) {
  if (pieces != 2 || m_fields[1].length == 0) {
    QTBmessage(m_host, n_messages::property_declaration_invalid, line);
    return state;
  }
  bool has_value = false;
  if (!split_field_named(has_value)) {
    QTBmessage(m_host, n_messages::property_setting_invalid, line);
    return state;
  }
  const char* name = g_split_name.chars();
  e_property_answer answer = recognise_property(name, line);
  if (answer == e_property_answer::refuse) {
    QTBmessage(m_host, n_messages::property_refused, line).arg(name);
    return state;
  }
  if (answer == e_property_answer::ignore) {
    if (const char* similar = similar_property(name)) {
      QTBmessage(m_host, n_messages::property_unknown_typo, line).arg(name).arg(similar);
    } else {
      QTBmessage(m_host, n_messages::property_unknown, line).arg(name);
    }
    QTBmessage(m_host, n_messages::property_ignored, line);
    return state;
  }
  bool found = m_page.properties.find_child(name) != nullptr;
  if (m_page.properties.store_failed(name, g_split_value.chars())) {
    QTBmessage(m_host, n_messages::property_memory, line).arg(line).arg(name);
    return nullptr;
  }
  if (found) {
    QTBmessage(m_host, n_messages::property_duplicate, line).arg(name);
  }
  return state;
}

void QTBcompiler::store_label(std::uint32_t line, std::uint32_t pieces) {
  if (pieces != 2 || m_fields[1].length == 0) {
    QTBmessage(m_host, n_messages::label_declaration_invalid, line);
    return;
  }
  const char* written = m_fields[1].text;
  if (m_page.has_label()) {
    QTBmessage(m_host, n_messages::several_labels, line).arg(written);
    return;
  }
  bool has_value = false;
  bool named = split_field_named(has_value);
  if (has_value) {
    QTBmessage(m_host, n_messages::equals_in_label, line).arg(written);
    return;
  }
  if (!named) {
    QTBmessage(m_host, n_messages::label_declaration_invalid, line);
    return;
  }
  m_page.label.assign(g_split_name.chars());
  m_page.label_line = line;
  // The book's index keeps the earlier page; the page's own label stays as written.
  std::uint32_t previous = m_book->labels.find_label(m_page.label.chars());
  if (previous != 0) {
    QTBmessage(m_host, n_messages::duplicate_label, line)
        .arg(m_page.label.text())
        .arg(previous)
        .arg(previous <= m_book->page_count() ? m_book->page(previous - 1).label_line : 0);
  }
}

void QTBcompiler::store_jump(std::uint32_t line, std::uint32_t pieces) {
  bool has_value = false;
  bool named = pieces == 2 && split_field_named(has_value);
  QTBpageDraft& page = m_page;
  if (!named) {
    if (page.jump_declared) {
      QTBmessage(m_host, n_messages::several_default_jumps, line);
      return;
    }
    page.jump_declared = true;
    page.jump.assign("");
    page.jump_line = line;
    return;
  }
  if (has_value) {
    page.add_choice(g_split_name.chars(), g_split_value.chars(), line);
    return;
  }
  if (page.jump_declared) {
    QTBmessage(m_host, n_messages::several_jumps, line);
    return;
  }
  page.jump_declared = true;
  page.jump.assign(g_split_name.chars());
  page.jump_line = line;
}

bool QTBcompiler::end_page_failed() {
  if (!m_in_page) return false;
  // A label an earlier page holds was reported at its line.
  std::uint32_t previous = 0;
  if (m_book->add_page(m_page, previous)) {
    QTBmessage(m_host, n_messages::page_array_memory);
    return true;
  }
  m_in_page = false;
  return false;
}

t_line* QTBcompiler::end_of_document(t_line* state, QTBmonitor*) {
  if (!state) {
    m_pieces = 0;
    m_in_comment = false;
    m_skipped = false;
    m_composed = false;
    m_in_page = false;
    return &m_line;
  }
  if (end_page_failed()) return nullptr;
  const n_frame::t_file_stream* source = source_file();
  m_stamped = source && !source->stamp_failed(m_stamp);
  compose();
  return nullptr;
}

void QTBcompiler::compose() {
  // Errors so far stop only the output: every page is composed and checked.
  if (compose_chapters_failed()) return;
  if (check_labels_failed()) return;
  // The pages' texts are read again from the document: it must be the one read.
  if (document_changed()) return;
  output(*m_book);
  document_changed();
}

const n_frame::t_file_stream* QTBcompiler::source_file() const {
  n_frame::t_input* source = m_host->source_stream();
  return source ? source->file_stream() : nullptr;
}

bool QTBcompiler::document_changed() {
  const n_frame::t_file_stream* source = source_file();
  n_frame::t_file_stamp now;
  if (!m_stamped || !source || source->stamp_failed(now) || now == m_stamp) return false;
  report_changed();
  return true;
}

void QTBcompiler::report_changed() {
  if (m_change_reported) return;
  m_change_reported = true;
  const n_frame::t_file_stream* source = source_file();
  QTBmessage(m_host, n_messages::document_changed).arg(source ? source->path() : "");
}

const char* QTBcompiler::text(std::uint32_t index) const {
  std::uint32_t from = index == 0 ? 0 : m_text_ends[index - 1] + 1;
  return m_texts.buffer() + from;
}

bool QTBcompiler::read_texts_failed(const QTBpage& page) {
  m_texts.truncate(0).mark_handled();
  m_text_ends.truncate(0).mark_handled();
  if (page.text_lines == 0) return false;
  if (!m_again_attached) {
    m_again.attach(m_host->source_stream(), m_host->source_encoding() == n_files::book_utf8, &m_area);
    m_again_attached = true;
  }
  std::uint64_t end = page.start + page.length;
  bool matched = false;
  n_compiler::t_document_line read;
  // The page's lines as the reader cut them: comments and signal lines
  // dropped, each text trimmed. They must be the ones read: as many, ending
  // where the page ended, none of them empty.
  bool placed = !m_again.seek_failed(page.start);
  while (placed && m_again.next(read)) {
    if (read.start > end || read.length == 0) break;
    char first = read.text[0];
    if (first != '#' && !is_signal(first)) {
      std::uint32_t length = static_cast<std::uint32_t>(n_character::text_trim(read.text, read.length));
      auto kept = m_texts.insert(m_texts.count(), read.text, length + 1);
      auto ended = m_text_ends.push_back(m_texts.count() - 1);
      if (kept.failed() || ended.failed()) {
        kept.mark_handled();
        ended.mark_handled();
        QTBmessage(m_host, n_messages::text_memory);
        m_texts.truncate(0).mark_handled();
        m_text_ends.truncate(0).mark_handled();
        return true;
      }
    }
    if (read.end >= end) {
      matched = read.end == end && m_text_ends.count() == page.text_lines;
      break;
    }
  }
  if (matched) return false;
  m_texts.truncate(0).mark_handled();
  m_text_ends.truncate(0).mark_handled();
  // The stamp may not tell: the lines say the document is another now.
  if (!document_changed()) report_changed();
  return true;
}

bool QTBcompiler::compose_chapters_failed() {
  QTBbook& book = *m_book;
  QTBmessage(m_host, n_messages::phase_composing);
  yield();
  for (std::uint32_t i = 0; i < book.page_count(); ++i) {
    if (place_page_failed(book.page(i))) return true;
  }
  m_composed = true;
  QTBmessage(m_host, n_messages::chapter_count).arg(book.chapter_count());
  QTBmessage(m_host, n_messages::page_count).arg(book.page_count());
  if (book.chapter_count() == 0 || book.page_count() == 0) {
    QTBmessage(m_host, n_messages::nothing_to_output);
    return true;
  }
  return false;
}

bool QTBcompiler::place_page_failed(QTBpage& page) {
  QTBbook& book = *m_book;
  std::uint32_t first = page.first_line;
  e_page_answer answer = check_page(page);
  if (answer == e_page_answer::stop) return true;
  if (book.chapter_count() == 0 || answer == e_page_answer::new_chapter) {
    if (book.add_chapter() == 0) {
      QTBmessage(m_host, n_messages::chapter_memory, first).arg(first);
      return true;
    }
  }
  QTBchapter& chapter = *book.current_chapter;
  // A label an earlier page of the chapter holds stays that page's, as in
  // the book's index; the reading reported it.
  std::uint32_t previous = 0;
  if (chapter.add_page(page, previous)) {
    QTBmessage(m_host, n_messages::chapter_page_memory, first).arg(first);
    return true;
  }
  page.chapter = chapter.number;
  QTBmessage(m_host, n_messages::composing_page).arg(chapter.number).arg(page.number);
  yield();
  return false;
}

bool QTBcompiler::check_labels_failed() {
  QTBbook& book = *m_book;
  QTBmessage(m_host, n_messages::phase_label_check);
  yield();
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    QTBchapter& chapter = *book.chapters[c];
    for (std::uint32_t p = 0; p < chapter.page_count(); ++p) {
      QTBpage& page = chapter.page(p);
      check_page_labels(chapter, page);
      QTBmessage(m_host, n_messages::checking_labels).arg(chapter.number).arg(page.number);
      yield();
    }
  }
  return m_host->compile_status() < 0;
}

void QTBcompiler::check_page_labels(QTBchapter& chapter, QTBpage& page) {
  if (page.jump_declared && page.jump().length() > 0 && chapter.labels.find_label(page.jump().chars()) == 0) {
    report_missing_label(chapter, page.jump().text(), page.jump_line);
  }
  for (std::uint32_t k = 0; k < page.choice_count(); ++k) {
    const char* label = page.choice_label(k).text();
    if (chapter.labels.find_label(label) == 0) report_missing_label(chapter, label, page.choice_line(k));
  }
}

void QTBcompiler::report_missing_label(const QTBchapter& chapter, const char* label, std::uint32_t line) {
  // Labels are unique in the book: one that another chapter holds is no typo.
  std::uint32_t elsewhere = m_book->labels.find_label(label);
  const QTBpage* holder = elsewhere != 0 && elsewhere <= m_book->page_count() ? &m_book->page(elsewhere - 1) : nullptr;
  if (holder && holder->chapter != 0 && holder->chapter != chapter.number) {
    QTBmessage(m_host, n_messages::label_in_other_chapter, line).arg(label).arg(holder->chapter).arg(elsewhere);
    return;
  }
  if (const char* similar = similar_label(chapter, label)) {
    QTBmessage(m_host, n_messages::label_typo, line).arg(label).arg(similar);
    return;
  }
  QTBmessage(m_host, n_messages::label_not_in_chapter, line).arg(label);
}

const char* QTBcompiler::similar_label(const QTBchapter& chapter, const char* label) {
  // The case alone in a label of one or two characters (its distance from
  // none), one edit in one of up to five, two in a longer one.
  std::uint32_t length = n_character::text_distance(label, "", 5);
  std::uint32_t limit = length <= 2 ? 0 : length <= 5 ? 1 : 2;
  const char* closest = nullptr;
  std::uint32_t closest_distance = limit + 1;
  for (std::uint32_t p = 0; p < chapter.page_count(); ++p) {
    const QTBpage& page = chapter.page(p);
    if (!page.has_label()) continue;
    const char* candidate = page.label().chars();
    std::uint32_t distance = n_character::text_distance(label, candidate, limit);
    // The first of the nearest in the chapter's order; the label itself would have been found.
    if (distance < closest_distance) {
      closest = candidate;
      closest_distance = distance;
    }
  }
  return closest;
}
