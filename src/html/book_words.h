// The words the site shows that a book may set for itself: declared on its
// first page, they hold for the whole book (as the link texts are carried);
// a book that sets none shows the Japanese words it always did.
#pragma once

#include <cstdint>

#include "compiler/book.h"
#include "frame/text_stream.h"

struct QTBbookWords {
  // The properties of the whole book (html/properties.def), in the order of the fields below.
  static constexpr std::uint32_t k_count = 7;

  const char* speech_open;      // before the text of a page with a name: 「
  const char* speech_close;     // after it: 」
  const char* monologue_open;   // before a monologue's text: （
  const char* monologue_close;  // after it: ）
  const char* menu_index;       // the menus' link to the cover: [表紙へ]
  const char* menu_page;        // a page's menu entry without $page: ページ (and its number)
  const char* menu_chapter;     // a chapter's title without $chapter: チャプター (and its number)

  QTBbookWords();
  // The first page's values where it declares them (valid while the book is), the defaults elsewhere.
  void read(const QTBbook& book);
};

namespace n_html {

// A default entry or title: word with its number where "{n}" stands in it,
// or after it when the word has none.
void write_numbered(n_frame::t_text_stream& out, const char* word, std::uint32_t number);

}  // namespace n_html
