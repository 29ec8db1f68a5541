// The story's map: the book's pages, chapters and links as Graphviz DOT text.
#include "html/converter.h"
#include "html/story.h"

#include "files/codepage.h"
#include "frame/characters.h"
#include "html/book_words.h"
#include "html/vocabulary.h"

namespace {

// Characters of a page's text shown in its node.
constexpr std::uint32_t k_shown_characters = 12;

// Text for a DOT string: markup tags left out, white space and control bytes
// as one blank, at most limit characters (0: all) followed by "..." when cut;
// CP932 still. True when it was cut.
bool plain_text_cut(n_character::t_string& out, const char* text, std::uint32_t limit, std::uint32_t& used) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  bool in_tag = false;
  while (at && *at) {
    if (limit != 0 && used >= limit) return true;
    unsigned char byte = *at;
    std::uint32_t length = n_character::cp932_width(at);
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
  // Conversion has to come before escaping: the second byte of a CP932 character can equal a
  // backslash, whereas in UTF-8 such a byte is always the real character.
  n_character::t_string utf8;
  n_files::to_display_utf8_failed(utf8, cp932);
  const char* run = utf8.text();
  // The loop ends only at the terminator, after the last run is written. For a"b it writes a, then
  // the escaped quote, then b.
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
void page_snippet(n_character::t_string& out, const QTBpage& page, QTBpageTexts& texts) {
  n_character::t_string joined;
  // A page whose lines the document no longer holds shows none (the compile says why).
  std::uint32_t count = texts.read_texts_failed(page) ? 0 : texts.text_count();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i > 0) joined.append(" ");
    joined.append(texts.text(i));
  }
  std::uint32_t used = 0;
  if (plain_text_cut(out, joined.text(), k_shown_characters, used)) out.append("...");
}

// The label of a page's node, without its quotes: number, label, marks and the start of its text.
void write_node_label(n_frame::t_text_stream& out, const QTBpage& page, QTBpageTexts& texts, bool ending,
                      bool reached) {
  n_character::t_string snippet;
  page_snippet(snippet, page, texts);
  out.write_unsigned(page.number);
  if (page.has_label()) {
    out.write_text(" :");
    write_quoted(out, page.label().text());
  }
  if (ending) out.write_text(" [end]");
  if (!reached) out.write_text(" [unreachable]");
  out.write_text("\\n");
  write_quoted(out, snippet.text());
}

const char* const k_unreached_look = ", color=\"#c62828\", fillcolor=\"#ffebee\", style=\"rounded,filled,dashed\", penwidth=2";
const char* const k_ending_look = ", color=\"#2e7d32\", fillcolor=\"#e8f5e9\", peripheries=2";
// The looks of the links, each after its label; a next link has the graph's own.
const char* const k_jump_look = "color=\"#1565c0\", fontcolor=\"#1565c0\", style=bold";
const char* const k_choice_look = "color=\"#ef6c00\", fontcolor=\"#ef6c00\"";
const char* const k_chapter_look = "style=dashed";
// A next link into a labelled page: the story runs into another branch (--check warns of it).
const char* const k_runs_into_look = "color=\"#8e24aa\", fontcolor=\"#8e24aa\", style=\"bold,dotted\", penwidth=2";

void write_node(n_frame::t_text_stream& out, const QTBpage& page, QTBpageTexts& texts, bool ending, bool reached,
                const char* html_link) {
  out.write_text("    p").write_unsigned(page.number).write_text(" [label=\"");
  write_node_label(out, page, texts, ending, reached);
  out.write_text("\", URL=\"");
  write_quoted(out, html_link);
  out.write_text(QTBhtmlConverter::page_file_name(page.number)).write_text("\", target=\"_blank\"");
  if (!reached) {
    out.write_text(k_unreached_look);
  } else if (ending) {
    out.write_text(k_ending_look);
  }
  out.write_text("];\n");
}

// A link of page. Inside a cluster a jump's or choice's caption is a node
// of its own on the way (dot keeps nodes within their cluster's frame, not
// the labels of edges); elsewhere it labels the edge.
void write_edge(n_frame::t_text_stream& out, const QTBbook& book, const QTBpage& page, const QTBstoryLink& link,
                bool in_cluster) {
  const char* indent = in_cluster ? "    " : "  ";
  const char* look = nullptr;
  n_character::t_string caption;
  switch (link.kind) {
    case QTBstoryLink::jump:
      look = k_jump_look;
      caption.assign("@");
      caption.append(page.jump().text());
      break;
    case QTBstoryLink::chapter:
      look = k_chapter_look;
      break;
    case QTBstoryLink::choice: {
      look = k_choice_look;
      std::uint32_t used = 0;
      plain_text_cut(caption, page.choice_caption(link.choice_index).text(), 0, used);
      break;
    }
    case QTBstoryLink::next:
      if (link.target <= book.page_count() && book.page(link.target - 1).has_label()) look = k_runs_into_look;
      break;
    default:
      break;
  }
  bool labelled = link.kind == QTBstoryLink::jump || link.kind == QTBstoryLink::choice;
  if (labelled && in_cluster) {
    // p1_j (a jump) or p1_c0 (its first choice): the caption on the way.
    char name[32];
    {
      n_frame::t_buffer_stream named(name, sizeof name);
      named.write_text("p").write_unsigned(page.number).write_text("_");
      if (link.kind == QTBstoryLink::jump) named.write_text("j");
      else named.write_text("c").write_unsigned(link.choice_index);
    }
    out.write_text(indent).write_text(name).write_text(" [shape=plain, fontsize=9, label=\"");
    write_quoted(out, caption.text());
    out.write_text("\", ").write_text(look).write_text("];\n");
    out.write_text(indent).write_text("p").write_unsigned(page.number).write_text(" -> ").write_text(name);
    out.write_text(" [").write_text(look).write_text(", arrowhead=none];\n");
    out.write_text(indent).write_text(name).write_text(" -> p").write_unsigned(link.target);
    out.write_text(" [").write_text(look).write_text("];\n");
    return;
  }
  out.write_text(indent).write_text("p").write_unsigned(page.number).write_text(" -> p").write_unsigned(link.target);
  if (labelled) {
    out.write_text(" [label=\"");
    write_quoted(out, caption.text());
    out.write_text("\", ").write_text(look).write_text("]");
  } else if (look) {
    out.write_text(" [").write_text(look).write_text("]");
  }
  out.write_text(";\n");
}

// The links of the pages numbered first to last of chapter that inside
// answers for (true: those inside the cluster being written).
template <class F>
void write_links(n_frame::t_text_stream& out, const QTBbook& book, const QTBchapter& chapter, std::uint32_t first,
                 std::uint32_t last, bool in_cluster, F wanted) {
  for (std::uint32_t number = first; number <= last; ++number) {
    const QTBpage& page = book.page(number - 1);
    QTBstory::each_link(book, chapter, number - 1 - chapter.first_index(), [&](const QTBstoryLink& link) {
      if (wanted(link)) write_edge(out, book, page, link, in_cluster);
    });
  }
}

// What the looks of the map stand for, drawn as they are drawn.
void write_legend(n_frame::t_text_stream& out) {
  out.write_text("  subgraph cluster_legend {\n    label=\"");
  write_quoted(out, n_messages::text(n_messages::map_legend));
  out.write_text("\";\n    style=\"rounded,dashed\"; color=\"#9e9e9e\"; fontcolor=\"#616161\";\n");
  const struct {
    const char* name;
    n_messages::e_message text;
    const char* look;  // null: the graph's own
  } k_links[] = {
      {"next", n_messages::map_legend_next, nullptr},
      {"jump", n_messages::map_legend_jump, k_jump_look},
      {"choice", n_messages::map_legend_choice, k_choice_look},
      {"chapter", n_messages::map_legend_chapter, k_chapter_look},
      {"runs_into", n_messages::map_legend_runs_into, k_runs_into_look},
  };
  // One link a row, drawn from left to right: a row holds its two ends, and
  // unseen links put each row below the one before.
  const char* above = nullptr;
  for (const auto& link : k_links) {
    out.write_text("    { rank=same; legend_").write_text(link.name).write_text("_from [shape=point, width=0.05, style=invis]; legend_");
    out.write_text(link.name).write_text("_to [shape=point, width=0.05, style=invis]; }\n");
    out.write_text("    legend_").write_text(link.name).write_text("_from -> legend_").write_text(link.name);
    out.write_text("_to [minlen=3, label=\"");
    write_quoted(out, n_messages::text(link.text));
    out.write_text("\"");
    if (link.look) out.write_text(", ").write_text(link.look);
    out.write_text("];\n");
    if (above) {
      out.write_text("    legend_").write_text(above).write_text("_from -> legend_").write_text(link.name);
      out.write_text("_from [style=invis];\n");
    }
    above = link.name;
  }
  out.write_text("    legend_").write_text(above).write_text("_from -> legend_ending [style=invis];\n");
  out.write_text("    legend_ending -> legend_unreachable [style=invis];\n");
  out.write_text("    legend_ending [label=\"[end]\\n");
  write_quoted(out, n_messages::text(n_messages::map_legend_ending));
  out.write_text("\"").write_text(k_ending_look).write_text("];\n");
  out.write_text("    legend_unreachable [label=\"[unreachable]\\n");
  write_quoted(out, n_messages::text(n_messages::map_legend_unreachable));
  out.write_text("\"").write_text(k_unreached_look).write_text("];\n");
  out.write_text("  }\n");
}

void write_header(n_frame::t_text_stream& out) {
  out.write_text(
      "digraph story {\n"
      "  graph [rankdir=TB, fontname=\"sans-serif\", fontsize=12];\n"
      "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", fontname=\"sans-serif\", fontsize=10];\n"
      "  edge [color=\"#616161\", fontname=\"sans-serif\", fontsize=9];\n");
}

// A chapter as the map names it, without quotes: its number and title.
void write_chapter_title(n_frame::t_text_stream& out, const QTBbook& book, const QTBchapter& chapter) {
  const QTBpage& first = chapter.page(0);
  QTBproperty titled = n_html::own_property(first.properties(), n_html::property_chapter);
  n_character::t_string title;
  std::uint32_t used = 0;
  if (titled) plain_text_cut(title, titled->value().text(), 0, used);
  out.write_unsigned(chapter.number).write_text(" ");
  if (title.length() > 0) {
    write_quoted(out, title.text());
  } else {
    // The menus' title of a chapter without one.
    QTBbookWords words;
    words.read(book);
    char numbered[1024];
    {
      n_frame::t_buffer_stream title_of(numbered, sizeof numbered);
      n_html::write_numbered(title_of, words.menu_chapter, chapter.number);
    }
    n_character::t_string plain;
    std::uint32_t shown = 0;
    plain_text_cut(plain, numbered, 0, shown);
    write_quoted(out, plain.text());
  }
}

// The cluster of a chapter's pages from index first to last; piece and
// pieces say which of a cut chapter's pieces it is (pieces 1: the whole).
void write_cluster(n_frame::t_text_stream& out, const QTBbook& book, QTBpageTexts& texts, const QTBstory& story,
                   const QTBchapter& chapter, std::uint32_t first, std::uint32_t last, std::uint32_t piece,
                   std::uint32_t pieces, const char* html_link) {
  out.write_text("  subgraph cluster_").write_unsigned(chapter.number).write_text(" {\n    label=\"");
  write_chapter_title(out, book, chapter);
  if (pieces > 1) out.write_text(" (").write_unsigned(piece).write_text("/").write_unsigned(pieces).write_text(")");
  out.write_text("\";\n");
  for (std::uint32_t index = first; index <= last; ++index) {
    const QTBpage& page = chapter.page(index);
    bool ending = QTBstory::is_ending(page) || page.number == book.page_count();
    write_node(out, page, texts, ending, story.reached(page.number), html_link);
  }
  // The links between its own pages inside it, so that their captions stay within its frame.
  std::uint32_t from = chapter.page(first).number, to = chapter.page(last).number;
  write_links(out, book, chapter, from, to, true,
              [&](const QTBstoryLink& link) { return link.target >= from && link.target <= to; });
  out.write_text("  }\n");
}

// The links of chapter's pages numbered first to last that leave them.
void write_leaving_links(n_frame::t_text_stream& out, const QTBbook& book, const QTBchapter& chapter,
                         std::uint32_t first, std::uint32_t last) {
  write_links(out, book, chapter, first, last, false,
              [&](const QTBstoryLink& link) { return link.target < first || link.target > last; });
}

}  // namespace

bool n_html::write_story_dot_failed(const QTBbook& book, QTBpageTexts& texts, n_frame::t_text_stream& out,
                            const char* html_link) {
  QTBstory story;
  if (story.walk_failed(book)) return true;
  write_header(out);
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    if (chapter.page_count() == 0) continue;
    write_cluster(out, book, texts, story, chapter, 0, chapter.page_count() - 1, 1, 1, html_link);
  }
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    if (chapter.page_count() == 0) continue;
    write_leaving_links(out, book, chapter, chapter.page(0).number, chapter.page(chapter.page_count() - 1).number);
  }
  write_legend(out);
  out.write_text("}\n");
  return false;
}

bool QTBstoryParts::plan_failed(const QTBbook& book, QTBpageTexts& texts) {
  m_book = &book;
  m_texts = &texts;
  m_parts.clear().mark_handled();
  if (m_story.walk_failed(book)) return true;
  bool open = false;  // the last part takes further short chapters
  auto add = [&](const t_part& part) {
    auto added = m_parts.push_back(part);
    if (!added.failed()) return false;
    added.mark_handled();
    return true;
  };
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    std::uint32_t pages = chapter.page_count();
    if (pages == 0) continue;
    std::uint32_t first = chapter.page(0).number;
    if (open) {
      t_part& last = m_parts[m_parts.count() - 1];
      if (last.last_page - last.first_page + 1 + pages <= k_shared_pages) {
        last.last_page = first + pages - 1;
        last.last_chapter = chapter.number;
        continue;
      }
    }
    // A long chapter in pieces of nearly equal size, none above the limit.
    std::uint32_t pieces = (pages + k_part_pages - 1) / k_part_pages;
    for (std::uint32_t piece = 0, from = first; piece < pieces; ++piece) {
      std::uint32_t size = pages / pieces + (piece < pages % pieces ? 1 : 0);
      t_part part;
      part.first_page = from;
      part.last_page = from + size - 1;
      part.first_chapter = part.last_chapter = chapter.number;
      part.piece = piece + 1;
      part.pieces = pieces;
      if (add(part)) return true;
      from += size;
    }
    open = pages < k_shared_pages;
  }
  return false;
}

std::uint32_t QTBstoryParts::part_of(std::uint32_t number) const {
  std::uint32_t low = 0, high = m_parts.count();
  while (high - low > 1) {
    std::uint32_t middle = low + (high - low) / 2;
    if (m_parts[middle].first_page <= number) low = middle;
    else high = middle;
  }
  return low;
}

namespace {

// The index of the page numbered number in its chapter.
std::uint32_t index_in_chapter(const QTBbook& book, const QTBpage& page) {
  return page.number - 1 - book.chapters[page.chapter - 1]->first_index();
}

}  // namespace

void QTBstoryParts::write_overview(n_frame::t_text_stream& out, l_part_link part_link, void* context) const {
  const QTBbook& book = *m_book;
  write_header(out);
  n_frame::t_array<std::uint32_t> targets;  // the parts one part's links reach, and whether only by chapter links
  for (std::uint32_t p = 0; p < m_parts.count(); ++p) {
    const t_part& part = m_parts[p];
    std::uint32_t unreached = 0, endings = 0;
    targets.truncate(0).mark_handled();
    for (std::uint32_t number = part.first_page; number <= part.last_page; ++number) {
      const QTBpage& page = book.page(number - 1);
      if (!m_story.reached(number)) ++unreached;
      if (QTBstory::is_ending(page) || number == book.page_count()) ++endings;
      const QTBchapter& chapter = *book.chapters[page.chapter - 1];
      QTBstory::each_link(book, chapter, index_in_chapter(book, page), [&](const QTBstoryLink& link) {
        std::uint32_t to = part_of(link.target);
        if (to == p) return;
        std::uint32_t by_chapter = link.kind == QTBstoryLink::chapter ? 1 : 0;
        for (std::uint32_t i = 0; i < targets.count(); i += 2) {
          if (targets[i] != to) continue;
          targets[i + 1] &= by_chapter;
          return;
        }
        std::uint32_t entry[2] = {to, by_chapter};
        targets.insert(targets.count(), entry, 2).mark_handled();
      });
    }
    const QTBchapter& first = *book.chapters[part.first_chapter - 1];
    out.write_text("  m").write_unsigned(p + 1).write_text(" [label=\"");
    write_chapter_title(out, book, first);
    if (part.pieces > 1) out.write_text(" (").write_unsigned(part.piece).write_text("/").write_unsigned(part.pieces).write_text(")");
    if (part.last_chapter != part.first_chapter) {
      out.write_text("\\n... ");
      write_chapter_title(out, book, *book.chapters[part.last_chapter - 1]);
    }
    out.write_text("\\n").write_unsigned(part.first_page).write_text("-").write_unsigned(part.last_page);
    if (endings > 0) out.write_text(" [end ").write_unsigned(endings).write_text("]");
    if (unreached > 0) out.write_text(" [unreachable ").write_unsigned(unreached).write_text("]");
    out.write_text("\", URL=\"");
    write_quoted(out, part_link(context, p));
    out.write_text("\"");
    if (unreached > 0) {
      out.write_text(k_unreached_look);
    } else if (endings > 0) {
      out.write_text(k_ending_look);
    }
    out.write_text("];\n");
    for (std::uint32_t i = 0; i < targets.count(); i += 2) {
      out.write_text("  m").write_unsigned(p + 1).write_text(" -> m").write_unsigned(targets[i] + 1);
      out.write_text(targets[i + 1] ? " [style=dashed];\n" : ";\n");
    }
  }
  out.write_text("}\n");
}

void QTBstoryParts::write_part(std::uint32_t index, n_frame::t_text_stream& out, const char* html_link,
                               l_part_link part_link, void* context, const char* overview_link) const {
  const QTBbook& book = *m_book;
  const t_part& part = m_parts[index];
  write_header(out);
  out.write_text("  overview [label=\"");
  write_quoted(out, "↑ ");
  write_quoted(out, overview_link);
  out.write_text("\", URL=\"");
  write_quoted(out, overview_link);
  out.write_text("\", style=\"rounded,dashed\"];\n");
  for (std::uint32_t c = part.first_chapter; c <= part.last_chapter; ++c) {
    const QTBchapter& chapter = *book.chapters[c - 1];
    if (chapter.page_count() == 0) continue;
    std::uint32_t base = chapter.page(0).number;
    std::uint32_t first = part.first_page > base ? part.first_page - base : 0;
    std::uint32_t last = chapter.page_count() - 1;
    if (base + last > part.last_page) last = part.last_page - base;
    write_cluster(out, book, *m_texts, m_story, chapter, first, last, part.piece, part.pieces, html_link);
  }
  // The pages of other parts that links lead to, once each, opening their parts' maps.
  n_frame::t_array<std::uint32_t> outside;
  for (std::uint32_t number = part.first_page; number <= part.last_page; ++number) {
    const QTBpage& page = book.page(number - 1);
    const QTBchapter& chapter = *book.chapters[page.chapter - 1];
    QTBstory::each_link(book, chapter, index_in_chapter(book, page), [&](const QTBstoryLink& link) {
      if (link.target >= part.first_page && link.target <= part.last_page) return;
      for (std::uint32_t seen : outside) {
        if (seen == link.target) return;
      }
      outside.insert(outside.count(), &link.target, 1).mark_handled();
    });
  }
  for (std::uint32_t target : outside) {
    const QTBpage& page = book.page(target - 1);
    bool ending = QTBstory::is_ending(page) || target == book.page_count();
    out.write_text("  p").write_unsigned(target).write_text(" [label=\"");
    write_node_label(out, page, *m_texts, ending, m_story.reached(target));
    out.write_text("\", URL=\"");
    write_quoted(out, part_link(context, part_of(target)));
    out.write_text("\", style=\"rounded,dashed\", color=\"#9e9e9e\", fontcolor=\"#616161\"];\n");
  }
  for (std::uint32_t c = part.first_chapter; c <= part.last_chapter; ++c) {
    const QTBchapter& chapter = *book.chapters[c - 1];
    if (chapter.page_count() == 0) continue;
    std::uint32_t first = chapter.page(0).number, last = chapter.page(chapter.page_count() - 1).number;
    write_leaving_links(out, book, chapter, first > part.first_page ? first : part.first_page,
                        last < part.last_page ? last : part.last_page);
  }
  write_legend(out);
  out.write_text("}\n");
}
