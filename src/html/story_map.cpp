// The story's map: the book's pages, chapters and links as Graphviz DOT text.
#include "html/converter.h"
#include "html/story.h"

#include "files/codepage.h"
#include "html/book_words.h"

namespace {

// Characters of a page's text shown in its node.
constexpr std::uint32_t k_shown_characters = 12;

bool cp932_lead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Text for a DOT string: markup tags left out, white space and control bytes
// as one blank, at most limit characters (0: all) followed by "..." when cut;
// CP932 still. True when it was cut.
bool plain_text_cut(n_character::t_string& out, const char* text, std::uint32_t limit, std::uint32_t& used) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  bool in_tag = false;
  while (at && *at) {
    if (limit != 0 && used >= limit) return true;
    unsigned char byte = *at;
    std::uint32_t length = cp932_lead(byte) && at[1] ? 2 : 1;
    if (byte == '<') {
      in_tag = true;
    } else if (in_tag) {
      if (byte == '>') in_tag = false;
    } else if (byte < 0x20 || byte == 0x7F || byte == ' ') {
      if (used > 0 && out.length() > 0 && out.chars()[out.length() - 1] != ' ') {
        out.append(" ");
        ++used;
      }
    } else {
      char piece[3] = {static_cast<char>(at[0]), length == 2 ? static_cast<char>(at[1]) : '\0', '\0'};
      out.append(piece);
      ++used;
    }
    at += length;
  }
  return false;
}

// Writes the CP932 text as the body of a DOT string in UTF-8: quotes and
// backslashes escaped, so that a book's text cannot end the string.
void write_quoted(n_frame::t_text_stream& out, const char* cp932) {
  n_character::t_string utf8;
  n_files::to_display_utf8_failed(utf8, cp932);
  const char* run = utf8.text();
  for (const char* at = run;; ++at) {
    if (*at != '"' && *at != '\\' && *at != 0) continue;
    n_character::t_string piece;
    piece.assign(run, static_cast<std::uint32_t>(at - run));
    out.write_text(piece.text());
    if (*at == 0) return;
    const char escaped[3] = {'\\', *at, '\0'};
    out.write_text(escaped);
    run = at + 1;
  }
}

// The first characters of the page's text lines, joined by blanks.
void page_snippet(n_character::t_string& out, const QTBpage& page) {
  n_character::t_string joined;
  for (std::uint32_t i = 0; i < page.texts.count(); ++i) {
    if (i > 0) joined.append(" ");
    joined.append(page.texts[i].text());
  }
  std::uint32_t used = 0;
  if (plain_text_cut(out, joined.text(), k_shown_characters, used)) out.append("...");
}

void write_node(n_frame::t_text_stream& out, const QTBpage& page, bool ending, bool reached, const char* html_link) {
  n_character::t_string snippet;
  page_snippet(snippet, page);
  out.write_text("    p").write_unsigned(page.number).write_text(" [label=\"").write_unsigned(page.number);
  if (page.has_label()) {
    out.write_text(" :");
    write_quoted(out, page.label.text());
  }
  if (ending) out.write_text(" [end]");
  if (!reached) out.write_text(" [unreachable]");
  out.write_text("\\n");
  write_quoted(out, snippet.text());
  out.write_text("\", URL=\"");
  write_quoted(out, html_link);
  out.write_text(QTBhtmlConverter::page_file_name(page.number)).write_text("\", target=\"_blank\"");
  if (!reached) {
    out.write_text(", color=\"#c62828\", fillcolor=\"#ffebee\", style=\"rounded,filled,dashed\", penwidth=2");
  } else if (ending) {
    out.write_text(", color=\"#2e7d32\", fillcolor=\"#e8f5e9\", peripheries=2");
  }
  out.write_text("];\n");
}

void write_edge(n_frame::t_text_stream& out, const QTBpage& page, const QTBstoryLink& link) {
  out.write_text("  p").write_unsigned(page.number).write_text(" -> p").write_unsigned(link.target);
  switch (link.kind) {
    case QTBstoryLink::jump:
      out.write_text(" [label=\"@");
      write_quoted(out, page.jump.text());
      out.write_text("\", color=\"#1565c0\", fontcolor=\"#1565c0\", style=bold]");
      break;
    case QTBstoryLink::chapter:
      out.write_text(" [style=dashed]");
      break;
    case QTBstoryLink::choice: {
      n_character::t_string caption;
      std::uint32_t used = 0;
      plain_text_cut(caption, page.choice_captions[link.choice_index].text(), 0, used);
      out.write_text(" [label=\"");
      write_quoted(out, caption.text());
      out.write_text("\", color=\"#ef6c00\", fontcolor=\"#ef6c00\"]");
      break;
    }
    default:
      break;
  }
  out.write_text(";\n");
}

}  // namespace

bool write_story_dot_failed(const QTBbook& book, n_frame::t_text_stream& out, const char* html_link) {
  QTBstory story;
  if (story.walk_failed(book)) return true;
  out.write_text(
      "digraph story {\n"
      "  graph [rankdir=TB, fontname=\"sans-serif\", fontsize=12];\n"
      "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", fontname=\"sans-serif\", fontsize=10];\n"
      "  edge [color=\"#616161\", fontname=\"sans-serif\", fontsize=9];\n");
  std::uint32_t last = book.page_count();
  QTBbookWords words;
  words.read(book);
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    if (chapter.page_count() == 0) continue;
    const QTBpage& first = *chapter.pages[0];
    QTBproperty titled = first.properties.find_child("chapter");
    n_character::t_string title;
    std::uint32_t used = 0;
    if (titled) plain_text_cut(title, titled->value().text(), 0, used);
    out.write_text("  subgraph cluster_").write_unsigned(chapter.number).write_text(" {\n    label=\"");
    out.write_unsigned(chapter.number).write_text(" ");
    if (title.length() > 0) {
      write_quoted(out, title.text());
    } else {
      // The menus' title of a chapter without one.
      char numbered[1024];
      {
        n_frame::t_buffer_stream title_of(numbered, sizeof numbered);
        write_numbered(title_of, words.menu_chapter, chapter.number);
      }
      n_character::t_string plain;
      std::uint32_t shown = 0;
      plain_text_cut(plain, numbered, 0, shown);
      write_quoted(out, plain.text());
    }
    out.write_text("\";\n");
    for (std::uint32_t index = 0; index < chapter.page_count(); ++index) {
      const QTBpage& page = *chapter.pages[index];
      write_node(out, page, QTBstory::is_ending(page) || page.number == last, story.reached(page.number), html_link);
    }
    out.write_text("  }\n");
  }
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    for (std::uint32_t index = 0; index < chapter.page_count(); ++index) {
      const QTBpage& page = *chapter.pages[index];
      QTBstory::each_link(book, chapter, index, [&](const QTBstoryLink& link) { write_edge(out, page, link); });
    }
  }
  out.write_text("}\n");
  return false;
}
