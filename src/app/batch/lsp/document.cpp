// The editor's text, its positions and edits, and what its lines say.
#include "app/batch/lsp/document.h"

#include <algorithm>

#include "frame/characters.h"
#include "html/vocabulary.h"

namespace n_app::n_batch::n_lsp {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::uint32_t sequence_length(unsigned char lead) { return n_character::utf8_width(lead); }

void t_text::assign(std::string text) {
  m_text = std::move(text);
  index_lines();
}

void t_text::index_lines() {
  m_starts.assign(1, 0);
  for (std::uint32_t i = 0; i < m_text.size(); ++i) {
    char c = m_text[i];
    if (c == '\r' && i + 1 < m_text.size() && m_text[i + 1] == '\n') ++i;
    if (c == '\r' || c == '\n') m_starts.push_back(i + 1);
  }
}

std::uint32_t t_text::offset(t_position position, e_encoding encoding) const {
  if (position.line >= m_starts.size()) return static_cast<std::uint32_t>(m_text.size());
  std::uint32_t at = m_starts[position.line];
  std::uint32_t end = position.line + 1 < m_starts.size() ? m_starts[position.line + 1] : static_cast<std::uint32_t>(m_text.size());
  // The line break is no part of the line.
  while (end > at && (m_text[end - 1] == '\n' || m_text[end - 1] == '\r')) --end;
  std::uint32_t units = 0;
  while (at < end && units < position.character) {
    std::uint32_t length = std::min(sequence_length(static_cast<unsigned char>(m_text[at])), end - at);
    units += encoding == e_encoding::utf8 ? length : (length == 4 ? 2 : 1);
    // A position inside a character stands for the character's end.
    at += length;
  }
  return at;
}

t_position t_text::position(std::uint32_t offset, e_encoding encoding) const {
  offset = std::min(offset, static_cast<std::uint32_t>(m_text.size()));
  auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
  t_position position;
  position.line = static_cast<std::uint32_t>(after - m_starts.begin()) - 1;
  for (std::uint32_t at = m_starts[position.line]; at < offset;) {
    std::uint32_t length = sequence_length(static_cast<unsigned char>(m_text[at]));
    position.character += encoding == e_encoding::utf8 ? std::min(length, offset - at) : (length == 4 ? 2 : 1);
    at += length;
  }
  return position;
}

void t_text::replace(std::uint32_t from, std::uint32_t to, std::string_view text) {
  m_text.replace(from, to - from, text);
  index_lines();
}

t_span trimmed(const std::string& text, t_span span) {
  while (span.from < span.to && is_blank(text[span.from])) ++span.from;
  while (span.to > span.from && is_blank(text[span.to - 1])) --span.to;
  return span;
}

void t_outline::scan(const std::string& text) {
  m_text = text;
  m_lines.clear();
  m_pages.clear();
  std::uint32_t size = static_cast<std::uint32_t>(m_text.size());
  std::uint32_t page = 0;  // the page being read; 0: none
  for (std::uint32_t at = 0; at < size;) {
    std::uint32_t end = at;
    while (end < size && m_text[end] != '\r' && m_text[end] != '\n' && m_text[end] != 0) ++end;
    t_line_info line;
    line.whole = {at, end};
    std::uint32_t next = end;
    if (next < size) next += m_text[next] == '\r' && next + 1 < size && m_text[next + 1] == '\n' ? 2 : 1;
    at = next;
    std::uint32_t number = static_cast<std::uint32_t>(m_lines.size()) + 1;
    char head = line.whole.empty() ? 0 : m_text[line.whole.from];
    if (line.whole.empty()) {
      line.kind = t_line_info::empty;
      page = 0;
    } else if (head == '#') {
      line.kind = t_line_info::comment;
    } else {
      if (page == 0) {
        m_pages.emplace_back();
        page = static_cast<std::uint32_t>(m_pages.size());
        m_pages.back().first_line = number;
      }
      line.page = page;
      t_page_info& info = m_pages[page - 1];
      info.last_line = number;
      t_span field = {line.whole.from + 1, line.whole.to};
      std::uint32_t equals = field.from;
      while (equals < field.to && m_text[equals] != '=') ++equals;
      line.has_value = equals < field.to;
      if (head == '$' || head == '@') {
        line.kind = head == '$' ? t_line_info::property : t_line_info::jump;
        line.name = trimmed(m_text, {field.from, equals});
        if (line.has_value) line.value = trimmed(m_text, {equals + 1, field.to});
        if (head == '$' && piece(line.name) == n_html::name_of(n_html::property_chapter)) {
          info.starts_chapter = true;
          info.chapter_title = std::string(piece(line.value));
        }
      } else if (head == ':') {
        line.kind = t_line_info::label;
        line.name = trimmed(m_text, field);
        // The reader keeps a page's first label, and none with "=".
        if (!line.has_value && !line.name.empty() && info.label_line == 0) {
          info.label_line = number;
          info.label = std::string(piece(line.name));
        }
      } else {
        line.kind = t_line_info::text;
        line.name = trimmed(m_text, line.whole);
        if (info.texts.size() < k_texts_kept) info.texts.emplace_back(piece(line.name));
      }
    }
    m_lines.push_back(line);
  }
}

std::uint32_t t_outline::line_at(std::uint32_t offset) const {
  auto after = std::upper_bound(m_lines.begin(), m_lines.end(), offset,
                                [](std::uint32_t at, const t_line_info& line) { return at < line.whole.from; });
  if (after == m_lines.begin()) return m_lines.empty() ? 0 : 1;
  return static_cast<std::uint32_t>(after - m_lines.begin());
}

}  // namespace n_app::n_batch::n_lsp
