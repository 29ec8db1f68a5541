// An editor's document as the language server holds it: its UTF-8 text,
// positions in the client's units, the edits the client sends, and what the
// lines of the text say (pages, labels, jumps, choices, properties) with the
// places of their names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace n_app::n_batch::n_lsp {

// How a position counts characters on its line: UTF-16 code units (the
// protocol's default) or UTF-8 bytes.
enum class e_encoding { utf16, utf8 };

struct t_position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// The text and its lines as the editor counts them (CR, LF and CR LF end a line).
class t_text {
 public:
  void assign(std::string text);
  const std::string& text() const { return m_text; }

  // The byte offset of a position; a character past its line's end is its
  // end, a line past the last is the text's end.
  std::uint32_t offset(t_position position, e_encoding encoding) const;
  t_position position(std::uint32_t offset, e_encoding encoding) const;
  // Replaces the bytes between two offsets (from <= to).
  void replace(std::uint32_t from, std::uint32_t to, std::string_view text);

 private:
  void index_lines();
  std::string m_text;
  std::vector<std::uint32_t> m_starts;  // the offset of each editor line
};

// A piece of a line: its bytes in the text.
struct t_span {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool empty() const { return from == to; }
};

// One line as the document format cuts lines (CR, LF, CR LF, and NUL).
struct t_line_info {
  enum e_kind : std::uint8_t { empty, comment, property, label, jump, text };
  e_kind kind = empty;
  std::uint32_t page = 0;  // the page it belongs to, from 1; 0: between pages
  t_span whole;            // the line without its break
  t_span name;             // property, label, jump: the name, trimmed
  t_span value;            // property, choice: the value or caption, trimmed
  bool has_value = false;  // property, jump: an "=" follows the name (a jump with one is a choice)
};

// A page as the lines tell it.
struct t_page_info {
  std::uint32_t first_line = 0;  // from 1
  std::uint32_t last_line = 0;
  std::uint32_t label_line = 0;  // the line of its label; 0: none
  std::string label;
  std::vector<std::string> texts;  // its first text lines, trimmed
  std::string chapter_title;       // the value of $chapter
  bool starts_chapter = false;     // it declares $chapter
};

// What the lines of a text say, numbered as the compile numbers them.
class t_outline {
 public:
  static constexpr std::uint32_t k_texts_kept = 3;

  void scan(const std::string& text);
  const std::vector<t_line_info>& lines() const { return m_lines; }  // line n at n - 1
  const std::vector<t_page_info>& pages() const { return m_pages; }  // page n at n - 1
  const std::string& text() const { return m_text; }
  std::string_view piece(t_span span) const { return std::string_view(m_text).substr(span.from, span.to - span.from); }
  // The line holding the byte offset, from 1 (the last line for the text's end).
  std::uint32_t line_at(std::uint32_t offset) const;

 private:
  std::string m_text;  // the text scanned
  std::vector<t_line_info> m_lines;
  std::vector<t_page_info> m_pages;
};

// The bytes of the UTF-8 character that starts with lead (1 for a stray byte).
std::uint32_t sequence_length(unsigned char lead);

// The bytes of text without leading and trailing space, tab, CR and LF.
t_span trimmed(const std::string& text, t_span span);

}  // namespace n_app::n_batch::n_lsp
