// The story of a composed book: the links a reader follows from page to page
// as the site writes them, the pages they reach from the first one, the
// story checks and the map. Nothing here writes into the site.
#pragma once

#include <cstdint>

#include "compiler/book.h"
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

// --check: the story's findings as warnings for the first line of each page
// concerned, in book order, and what the summary counts. Without memory for
// the walk, an internal error instead, and true.
bool check_story_failed(QTBhost* host, const QTBbook& book, QTBstorySummary& summary);
// The summary line of --check.
void write_story_summary(QTBhost* host, const QTBstorySummary& summary);

// --map: the book's graph as Graphviz DOT text in UTF-8 onto out. Each node
// links to its page's file at html_link (the site's html folder as the map
// reaches it, ending in "/") followed by the file name. True when memory ran out.
bool write_story_dot_failed(const QTBbook& book, n_frame::t_text_stream& out, const char* html_link);

template <class F>
void QTBstory::each_link(const QTBbook& book, const QTBchapter& chapter, std::uint32_t index, F found) {
  QTBstoryLink next = next_link(book, chapter, index);
  if (next.kind != QTBstoryLink::none && next.target != 0) found(next);
  const QTBpage& page = *chapter.pages[index];
  for (std::uint32_t i = 0; i < page.choice_labels.count() && page.choice_labels[i].length() > 0; ++i) {
    QTBstoryLink link;
    link.kind = QTBstoryLink::choice;
    link.target = chapter.labels.find_label(page.choice_labels[i].chars());
    link.choice_index = i;
    if (link.target != 0) found(link);
  }
}
