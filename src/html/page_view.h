// What a reader of the site sees of one page: the name shown, the picture,
// the text with the pages of its keep run before it, and the links it
// offers with their texts, found by the rules the page output writes them
// by (the carried properties, keep, the book's words, QTBstory::next_link).
// yqtbc --play shows it. Texts are CP932 as the book holds them, markup and
// all; nothing here is written anywhere.
#pragma once

#include <cstdint>

#include "compiler/book.h"
#include "compiler/compiler.h"
#include "frame/array.h"
#include "frame/text_stream.h"
#include "html/book_words.h"
#include "html/vocabulary.h"

class QTBpageView {
 public:
  // One link a page offers, in the order the view lists them: its choices,
  // then the next link of either kind, the previous one of either kind, the
  // chapter's first page and the cover.
  struct t_link {
    enum e_kind : std::uint8_t { choice, next, next_chapter, previous, previous_chapter, chapter_start, cover };
    e_kind kind = next;
    std::uint32_t target = 0;  // the page it leads to; 0 for the cover
    const char* text = "";     // a choice's caption, or the link's text as carried to the page
  };

  // The view of the page numbered number (from 1) of a composed book; true
  // when there is no such page or no memory for its links.
  bool view_failed(const QTBbook& book, std::uint32_t number);

  const QTBpage& page() const { return *m_page; }
  const QTBchapter& chapter() const { return *m_chapter; }
  // The name shown (a monologue's value, the carried name, a keep run's first name); "" for none.
  const char* name() const { return m_name; }
  // The picture shown; "" for none.
  const char* image() const { return m_image; }
  // Whether the story ends here: $end, or no link onward and no choice.
  bool ending() const { return m_ending; }
  // The pages whose texts the page shows, from first_shown() to its own number, each with its brackets.
  std::uint32_t first_shown() const { return m_page->number + 1 - m_brackets.count(); }
  // The lines of page number (first_shown() to the page's own), read again
  // by texts, in its brackets, each line ending with "\n"; true when texts
  // cannot read them (reported).
  bool write_text_failed(n_frame::t_text_stream& out, QTBpageTexts& texts, std::uint32_t number) const;
  const n_frame::t_array<t_link>& links() const { return m_links; }
  // The book's own words (the brackets, the menus' words).
  const QTBbookWords& words() const { return m_words; }

 private:
  enum e_brackets : unsigned char { brackets_none, brackets_speech, brackets_monologue };
  // True when no memory for the links.
  bool find_links_failed(const QTBbook& book, std::uint32_t index);
  bool add_link_failed(t_link::e_kind kind, std::uint32_t target, const char* text);

  const QTBbook* m_book = nullptr;
  const QTBpage* m_page = nullptr;
  const QTBchapter* m_chapter = nullptr;
  const char* m_carried[n_html::property_count] = {};  // the carried values, by property
  const char* m_name = "";
  const char* m_image = "";
  bool m_ending = false;
  n_frame::t_array<unsigned char> m_brackets;  // e_brackets of the pages shown, in order
  n_frame::t_array<t_link> m_links;
  QTBbookWords m_words;
};
