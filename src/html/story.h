// The story of a composed book: the links a reader follows from page to page
// as the site writes them, the pages they reach from the first one, the
// story checks and the map. Nothing here writes into the site.
#pragma once

#include <cstdint>

#include "compiler/book.h"
#include "compiler/compiler.h"
#include "compiler/host.h"
#include "frame/array.h"
#include "frame/text_stream.h"

// One link of a page to another page.
struct QTBstoryLink {
  enum e_kind : std::uint8_t { none, next, jump, chapter, choice };
  e_kind kind = none;
  // The page it leads to: for chapter the first page of the next chapter;
  // 0 for a jump whose label its chapter lacks.
  std::uint32_t target = 0;
  std::uint32_t choice_index = 0;  // for choice: which of the page's choices
};

class QTBstory {
 public:
  // A page that declares $end ends the story: no next link of either kind.
  static bool is_ending(const QTBpage& page);
  // The next link that the page at index of chapter gets in its file: to the
  // following page, its jump's page, or the next chapter; none on an ending,
  // on the last page of the last chapter and on a page of choices alone.
  static QTBstoryLink next_link(const QTBbook& book, const QTBchapter& chapter, std::uint32_t index);

  // Marks every page that a path of story links reaches from the first page
  // (menus and the cover do not count); true when memory ran out.
  bool walk_failed(const QTBbook& book);
  // After walk_failed: whether page number was reached.
  bool reached(std::uint32_t number) const;

  // Calls found(link) for each link of the page at index of chapter: its
  // next link, then its choices in order.
  template <class F>
  static void each_link(const QTBbook& book, const QTBchapter& chapter, std::uint32_t index, F found);

 private:
  n_frame::t_array<unsigned char> m_reached;  // by page index
};

// What the summary line of --check counts.
struct QTBstorySummary {
  std::uint32_t pages = 0, chapters = 0, choices = 0, endings = 0, unreachable = 0, characters = 0;
};

namespace n_html {

// --check: the story's findings as warnings for the first line of each page
// concerned, in book order, and what the summary counts. Without memory for
// the walk, an internal error instead, and true.
bool check_story_failed(QTBhost* host, const QTBbook& book, QTBpageTexts& texts, QTBstorySummary& summary);
// The summary line of --check.
void write_story_summary(QTBhost* host, const QTBstorySummary& summary);

// --map: the book's graph as Graphviz DOT text in UTF-8 onto out. Each node
// links to its page's file at html_link (the site's html folder as the map
// reaches it, ending in "/") followed by the file name. True when memory ran out.
bool write_story_dot_failed(const QTBbook& book, QTBpageTexts& texts, n_frame::t_text_stream& out,
                            const char* html_link);

}  // namespace n_html
// The map of a book too large for one layout: an overview of its parts and
// one map per part. A part is a run of pages: one chapter, or a piece of a
// long chapter, or several short chapters in a row; each part's map is
// today's map of those pages, with the pages its links lead to in other
// parts drawn as nodes that open those parts' maps.
class QTBstoryParts {
 public:
  // A book of at most this many pages keeps one map.
  static constexpr std::uint32_t k_single_pages = 200;
  // A part holds at most this many pages: a longer chapter is cut into pieces.
  static constexpr std::uint32_t k_part_pages = 200;
  // Short chapters in a row share a part while they hold this many pages together.
  static constexpr std::uint32_t k_shared_pages = 50;

  struct t_part {
    std::uint32_t first_page = 0, last_page = 0;        // book page numbers
    std::uint32_t first_chapter = 0, last_chapter = 0;  // chapter numbers
    std::uint32_t piece = 0, pieces = 1;                // for a piece of a chapter: which of how many
  };

  static bool one_map(const QTBbook& book) { return book.page_count() <= k_single_pages; }

  // Walks the story and cuts the book into parts; true when memory ran out.
  // The pages' texts come from texts while parts are written.
  bool plan_failed(const QTBbook& book, QTBpageTexts& texts);
  std::uint32_t count() const { return m_parts.count(); }
  const t_part& part(std::uint32_t index) const { return m_parts[index]; }
  // The index of the part that holds page number.
  std::uint32_t part_of(std::uint32_t number) const;

  // The overview: a node per part, linking to part_links(index) (relative
  // links, escaped for a URL), and an edge where a page of one part links
  // to a page of another.
  using l_part_link = const char* (*)(void* context, std::uint32_t index);
  void write_overview(n_frame::t_text_stream& out, l_part_link part_link, void* context) const;
  // The map of part index: its pages linking to html_link (as
  // write_story_dot_failed), the pages of other parts that its links reach
  // linking to their parts' maps, and a node linking to overview_link.
  void write_part(std::uint32_t index, n_frame::t_text_stream& out, const char* html_link, l_part_link part_link,
                  void* context, const char* overview_link) const;

 private:
  const QTBbook* m_book = nullptr;
  QTBpageTexts* m_texts = nullptr;
  QTBstory m_story;
  n_frame::t_array<t_part> m_parts;
};

template <class F>
void QTBstory::each_link(const QTBbook& book, const QTBchapter& chapter, std::uint32_t index, F found) {
  QTBstoryLink next = next_link(book, chapter, index);
  if (next.kind != QTBstoryLink::none && next.target != 0) found(next);
  const QTBpage& page = chapter.page(index);
  for (std::uint32_t i = 0; i < page.choice_count() && page.choice_label(i).length() > 0; ++i) {
    QTBstoryLink link;
    link.kind = QTBstoryLink::choice;
    link.target = chapter.labels.find_label(page.choice_label(i).chars());
    link.choice_index = i;
    if (link.target != 0) found(link);
  }
}
