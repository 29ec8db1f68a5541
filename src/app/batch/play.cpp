// yqtbc --play: a compile in memory, then the book's pages one at a time in the terminal.
#include "app/batch/play.h"

#include <cstdlib>

#include "app/batch/batch.h"
#include "app/batch/notes.h"
#include "app/memory_host.h"
#include "files/codepage.h"
#include "frame/characters.h"
#include "html/page_view.h"
#include "system/terminal.h"

namespace n_app::n_batch {

namespace {

using n_character::t_string;

// A compile in memory that keeps, for the player, the lines yqtbc's -q
// would show: warnings, errors and the outcomes (an open failure, the verdict).
class t_play_host : public QTBmemoryHost {
 public:
  n_frame::t_array<t_string> lines;  // UTF-8

  void put_warning(std::uint32_t line, std::uint32_t column) override { QTBconsoleHost::put_warning(line, column); }
  void put_error(std::uint32_t line, std::uint32_t column) override { QTBconsoleHost::put_error(line, column); }
  void put_internal_error(std::uint32_t line) override { QTBconsoleHost::put_internal_error(line); }

 protected:
  void show(const char* text, bool finished) override {
    if (!finished || (line_kind() != line_diagnostic && line_kind() != line_outcome)) return;
    auto grown = lines.resize(lines.count() + 1);
    if (grown.failed()) {
      grown.mark_handled();
      return;
    }
    n_files::to_display_utf8_failed(lines[lines.count() - 1], text);
  }
};

void append_code_point(t_string& out, std::uint32_t c) {
  char bytes[5] = {};
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | c >> 6);
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | c >> 12);
    bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[0] = static_cast<char>(0xF0 | c >> 18);
    bytes[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.append(bytes);
}

// Whether the code point may reach a terminal: no control character but
// the line feed and the tab (a book's bytes must not steer the terminal).
bool printable(std::uint32_t c) {
  if (c == '\n' || c == '\t') return true;
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF && !(c >= 0xD800 && c < 0xE000);
}

// The character the HTML reference at text stands for ("&amp;", "&#12354;",
// "&#x3042;"), and its length with the ";"; 0 when it is none this knows.
std::uint32_t reference_length(const char* text, std::uint32_t& c) {
  static const struct {
    const char* name;
    std::uint32_t c;
  } k_named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '},
                 {"copy", 0xA9}, {"reg", 0xAE}, {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014},
                 {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
                 {"laquo", 0xAB}, {"raquo", 0xBB}, {"middot", 0xB7}, {"bull", 0x2022}, {"times", 0xD7},
                 {"deg", 0xB0}, {"yen", 0xA5}, {"euro", 0x20AC}, {"pound", 0xA3}, {"sect", 0xA7}};
  std::uint32_t end = 1;
  while (end < 12 && text[end] && text[end] != ';' && text[end] != '&' && text[end] != '<') ++end;
  if (text[end] != ';' || end == 1) return 0;
  if (text[1] == '#') {
    bool hex = text[2] == 'x' || text[2] == 'X';
    std::uint32_t value = 0;
    std::uint32_t digits = 0;
    for (std::uint32_t i = hex ? 3 : 2; i < end; ++i, ++digits) {
      int v = n_character::hex_value(text[i]);
      if (v < 0 || (!hex && v > 9) || value > 0x10FFFF) return 0;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
    }
    if (digits == 0) return 0;
    c = value;
    return end + 1;
  }
  for (const auto& named : k_named) {
    std::uint32_t n = static_cast<std::uint32_t>(n_character::text_len(named.name));
    if (n + 1 != end) continue;
    bool same = true;
    for (std::uint32_t i = 0; i < n; ++i) same = same && text[1 + i] == named.name[i];
    if (!same) continue;
    c = named.c;
    return end + 1;
  }
  return 0;
}

// Whether the tag at text (after its "<") is a line break: br, of either case.
bool line_break_tag(const char* tag) {
  return (tag[0] == 'b' || tag[0] == 'B') && (tag[1] == 'r' || tag[1] == 'R') &&
         (tag[2] == '>' || tag[2] == '/' || tag[2] == ' ' || tag[2] == '\t');
}

// A book's text as its reader reads it on the page, for the terminal: UTF-8
// (a UTF-8 book's characters given back), markup tags left out, a <br> as a
// line break, HTML's character references resolved, control characters dropped.
void readable(t_string& out, const char* cp932) {
  out.assign("");
  t_string utf8;
  n_files::to_display_utf8_failed(utf8, cp932 ? cp932 : "");
  const char* text = utf8.text();
  for (std::uint32_t at = 0; text[at];) {
    char c = text[at];
    if (c == '<') {
      std::uint32_t end = at + 1;
      while (text[end] && text[end] != '>') ++end;
      if (text[end] == '>') {
        if (line_break_tag(text + at + 1)) out.append("\n");
        at = end + 1;
        continue;
      }
    }
    std::uint32_t code = 0;
    std::uint32_t length = c == '&' ? reference_length(text + at, code) : 0;
    if (length > 0) {
      if (printable(code)) append_code_point(out, code);
      at += length;
      continue;
    }
    unsigned char byte = static_cast<unsigned char>(c);
    length = n_character::utf8_width(byte);
    std::uint32_t given = 0;
    while (given < length && text[at + given]) ++given;
    if (byte < 0x80) {
      if (printable(byte)) {
        const char one[2] = {c, 0};
        out.append(one);
      }
    } else {
      // C1 controls come as C2 80 to C2 9F.
      bool control = byte == 0xC2 && given == 2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
      if (!control) {
        t_string piece;
        piece.assign(text + at, given);
        out.append(piece.text());
      }
    }
    at += given;
  }
}

// The answer as typed, for the player: blanks at both ends dropped,
// full-width ASCII (what a Japanese input method types) as ASCII, letters in
// lower case; at most 32 bytes, control characters dropped.
void normalised(t_string& out, const char* line) {
  out.assign("");
  const unsigned char* at = reinterpret_cast<const unsigned char*>(line);
  while (*at && out.length() < 32) {
    std::uint32_t c = *at;
    std::uint32_t length = 1;
    // U+FF01 to U+FF5E: EF BC 81..BF and EF BD 80..9E.
    if (c == 0xEF && (at[1] == 0xBC || at[1] == 0xBD) && at[2] >= 0x80 && at[2] <= 0xBF) {
      std::uint32_t wide = 0xFF00 + (at[1] == 0xBD ? 0x40 : 0) + (at[2] - 0x80);
      if (wide >= 0xFF01 && wide <= 0xFF5E) {
        c = wide - 0xFF01 + 0x21;
        length = 3;
      }
    }
    if (length == 1 && c >= 0x80) {
      length = n_character::utf8_width(static_cast<unsigned char>(c));
      for (std::uint32_t i = 1; i < length; ++i) {
        if (!at[i]) length = i;
      }
      t_string piece;
      piece.assign(reinterpret_cast<const char*>(at), length);
      out.append(piece.text());
      at += length;
      continue;
    }
    if (c < 0x80) c = n_character::ascii_lower(static_cast<unsigned char>(c));
    if (c >= 0x20 && c != 0x7F) {
      const char one[2] = {static_cast<char>(c), 0};
      out.append(one);
    }
    at += length;
  }
  n_character::text_trim(out.chars());
}

// The escape sequences of a terminal that takes them; empty texts otherwise.
struct t_style {
  const char* clear = "";  // the screen cleared, the cursor home
  const char* dim = "";
  const char* strong = "";
  const char* name = "";
  const char* number = "";
  const char* ending = "";
  const char* problem = "";
  const char* plain = "";  // back to the plain text
};

class t_player {
 public:
  t_player(const QTBbook& book, QTBpageTexts& texts, std::FILE* in, std::FILE* out, bool terminal, bool colours)
      : m_book(book), m_texts(texts), m_in(in), m_out(out), m_terminal(terminal) {
    if (terminal) m_style.clear = "\x1b[H\x1b[2J";
    if (colours) {
      m_style.dim = "\x1b[2m";
      m_style.strong = "\x1b[1m";
      m_style.name = "\x1b[1;36m";
      m_style.number = "\x1b[1;33m";
      m_style.ending = "\x1b[1;32m";
      m_style.problem = "\x1b[31m";
      m_style.plain = "\x1b[0m";
    }
  }

  // Plays until q, the end of the input or a reader gone; the exit status.
  int play() {
    std::uint32_t current = 1;
    show(current);
    for (;;) {
      t_string answer;
      if (!took_answer(answer)) return 0;
      if (answer.length() == 0) {
        prompt();
        continue;
      }
      const char* typed = answer.text();
      if (n_character::text_same(typed, "q")) return 0;
      if (n_character::text_same(typed, "r")) {
        m_history.clear().mark_handled();
        show(current = 1);
        continue;
      }
      if (n_character::text_same(typed, "b")) {
        if (m_history.count() == 0) {
          note(n_messages::play_no_way_back, n_messages::t_arguments());
          continue;
        }
        current = m_history[m_history.count() - 1];
        m_history.truncate(m_history.count() - 1).mark_handled();
        show(current);
        continue;
      }
      std::uint32_t chosen = number_of(typed);
      if (chosen == 0 || chosen > m_targets.count()) {
        note(n_messages::play_not_offered, n_messages::t_arguments().add(typed).add(m_targets.count()));
        continue;
      }
      auto grown = m_history.resize(m_history.count() + 1);
      if (grown.failed()) grown.mark_handled();
      else m_history[m_history.count() - 1] = current;
      show(current = m_targets[chosen - 1]);
    }
  }

 private:
  // 1 to a billion for decimal digits alone, else 0.
  static std::uint32_t number_of(const char* typed) {
    std::uint32_t value = 0;
    for (const char* d = typed; *d; ++d) {
      if (*d < '0' || *d > '9' || value > 100000000) return 0;
      value = value * 10 + static_cast<std::uint32_t>(*d - '0');
    }
    return value;
  }

  void put(const char* utf8) { n_system::put_text(m_out, utf8); }

  void put_message(n_messages::e_message message, const n_messages::t_arguments& arguments) {
    t_string text;
    utf8_text(text, message, arguments);
    put(text.text());
  }

  // A numbered option leading to target (0: the cover).
  void option(const char* cp932, std::uint32_t target) {
    auto grown = m_targets.resize(m_targets.count() + 1);
    if (grown.failed()) {
      grown.mark_handled();
      return;
    }
    m_targets[m_targets.count() - 1] = target;
    t_string text;
    readable(text, cp932);
    n_system::print_text(m_out, " %s%u%s) %s\n", m_style.number, m_targets.count(), m_style.plain, text.text());
  }

  void prompt() {
    put(m_style.strong);
    put_message(n_messages::play_prompt, n_messages::t_arguments());
    put(m_style.plain);
    n_system::flush_text(m_out);
  }

  // A line about the answer, then the prompt again; the page stays.
  void note(n_messages::e_message message, const n_messages::t_arguments& arguments) {
    put(m_style.problem);
    put_message(message, arguments);
    put(m_style.plain);
    put("\n");
    prompt();
  }

  // The next answer; false at the end of the input or once the reader of
  // the output has gone. Off a terminal the answer follows its prompt.
  bool took_answer(t_string& answer) {
    if (n_system::reader_gone(m_out)) return false;
    t_string line;
    char block[256];
    bool got = false;
    while (std::fgets(block, sizeof block, m_in)) {
      got = true;
      std::uint32_t length = static_cast<std::uint32_t>(n_character::text_len(block));
      bool ended = length > 0 && block[length - 1] == '\n';
      if (ended) block[--length] = 0;
      if (length > 0 && block[length - 1] == '\r') block[--length] = 0;
      if (line.length() < 64) line.append(block);
      if (ended) break;
    }
    if (!got) {
      put("\n");
      n_system::flush_text(m_out);
      return false;
    }
    normalised(answer, line.text());
    if (!m_terminal) {
      put(answer.text());
      put("\n");
    }
    return true;
  }

  void begin_screen() {
    if (m_terminal) put(m_style.clear);
    else if (m_shown_any) put("\n");
    m_shown_any = true;
    m_targets.clear().mark_handled();
  }

  void heading(n_messages::e_message message, const n_messages::t_arguments& arguments) {
    put(m_style.dim);
    put_message(message, arguments);
    put(m_style.plain);
    put("\n\n");
  }

  void keys() {
    put(m_style.dim);
    put_message(n_messages::play_keys, n_messages::t_arguments());
    put(m_style.plain);
    put("\n");
    prompt();
  }

  // Page number, or the cover for 0.
  void show(std::uint32_t number) {
    begin_screen();
    if (number == 0) {
      show_cover();
      keys();
      return;
    }
    if (m_view.view_failed(m_book, number)) {
      put_message(n_messages::out_of_memory, n_messages::t_arguments());
      put("\n");
      keys();
      return;
    }
    const QTBpage& page = m_view.page();
    n_messages::t_arguments where;
    where.add(page.number).add(page.chapter);
    if (page.has_label()) {
      t_string label;
      readable(label, page.label().text());
      where.add(label.text());
    }
    heading(page.has_label() ? n_messages::play_heading_label : n_messages::play_heading, where);
    t_string text;
    if (*m_view.name()) {
      readable(text, m_view.name());
      n_system::print_text(m_out, "%s%s%s\n", m_style.name, text.text(), m_style.plain);
    }
    for (std::uint32_t shown = m_view.first_shown(); shown <= page.number; ++shown) {
      n_frame::t_array_output bytes;
      {
        n_frame::t_text_stream out(&bytes);
        // A document changed since its compile is the internal error said; its pages' texts are gone.
        m_view.write_text_failed(out, m_texts, shown);
        out.write_bytes("", 1);
      }
      readable(text, reinterpret_cast<const char*>(bytes.bytes().buffer()));
      put(text.text());
    }
    if (*m_view.image()) {
      t_string file;
      n_files::to_display_utf8_failed(file, m_view.image());
      put(m_style.dim);
      put_message(n_messages::play_picture, n_messages::t_arguments().add(file.text()));
      put(m_style.plain);
      put("\n");
    }
    put("\n");
    for (std::uint32_t i = 0; i < m_view.links().count(); ++i) {
      const QTBpageView::t_link& link = m_view.links()[i];
      option(link.text, link.target);
    }
    if (m_view.ending()) {
      put(m_style.ending);
      put_message(n_messages::play_ending, n_messages::t_arguments());
      put(m_style.plain);
      put("\n");
    }
    keys();
  }

  // The cover: the chapters as its menu lists them.
  void show_cover() {
    heading(n_messages::play_cover, n_messages::t_arguments());
    QTBbookWords words;
    words.read(m_book);
    for (std::uint32_t c = 0; c < m_book.chapter_count(); ++c) {
      const QTBchapter& chapter = *m_book.chapters[c];
      if (chapter.page_count() == 0) continue;
      const QTBpage& first = chapter.page(0);
      QTBproperty titled = first.properties().find_child("chapter");
      n_frame::t_array_output bytes;
      {
        n_frame::t_text_stream out(&bytes);
        if (titled && titled.value().length() > 0) out.write_text(titled.value().text());
        else n_html::write_numbered(out, words.menu_chapter, chapter.number);
        out.write_bytes("", 1);
      }
      option(reinterpret_cast<const char*>(bytes.bytes().buffer()), first.number);
    }
    put("\n");
  }

  const QTBbook& m_book;
  QTBpageTexts& m_texts;  // the pages' texts, read again from the document in memory
  std::FILE* m_in;
  std::FILE* m_out;
  bool m_terminal;
  bool m_shown_any = false;
  t_style m_style;
  QTBpageView m_view;
  n_frame::t_array<std::uint32_t> m_targets;  // what each number of the screen leads to (0: the cover)
  n_frame::t_array<std::uint32_t> m_history;  // the screens before the current one
};

}  // namespace

int play_book(const t_batch_options& options, std::FILE* in, std::FILE* out) {
  // Nothing is drawn while the book compiles.
  g_thread_stride = 64;
  t_play_host host;
  choose_forms(host, options);
  t_string absolute, name;
  if (absolute_name_failed(options.file, absolute, name)) {
    say(out, n_messages::open_failed, n_messages::t_arguments().add(absolute.length() > 0 ? absolute.chars() : options.file));
    return finish_output(out, 2);
  }
  bool refused = host.compile_document(name.chars()) == QTBconsoleHost::e_begin::refused;
  const QTBbook* book = host.book();
  if (refused || host.compile_status() < 0 || !book || book->page_count() == 0) {
    for (std::uint32_t i = 0; i < host.lines.count(); ++i) n_system::print_text(out, "%s\n", host.lines[i].text());
    return finish_output(out, refused ? 2 : 1);
  }
  // A terminal on both ends plays in colours (unless NO_COLOR asks for none) with a fresh screen per page.
  bool terminal = n_system::is_terminal(in) && n_system::takes_control_sequences(out);
  const char* no_colour = std::getenv("NO_COLOR");
  t_player player(*book, *host.compiler(), in, out, terminal, terminal && !(no_colour && *no_colour));
  return finish_output(out, player.play());
}

}  // namespace n_app::n_batch
