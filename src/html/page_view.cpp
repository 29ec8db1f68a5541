// The view of a page as the site shows it: the carried properties and keep runs walked in book order.
#include "html/page_view.h"

#include "frame/text.h"
#include "html/story.h"

namespace {

// The carried properties of the view, in the order of QTBpageView's e_carried,
// with the values they start from (those the site's pages start from).
const char* const k_carried_names[] = {"name", "image", "index", "index_chapter", "prev",
                                       "next", "prev_chapter", "next_chapter"};
const char* const k_carried_defaults[] = {"", "", "[表紙へ]", "[章の最初へ]", "[前へ]", "[次へ]", "[前の章へ]", "[次の章へ]"};
static_assert(sizeof k_carried_names / sizeof k_carried_names[0] == sizeof k_carried_defaults / sizeof k_carried_defaults[0]);

}  // namespace

bool QTBpageView::view_failed(const QTBbook& book, std::uint32_t number) {
  m_book = &book;
  m_page = nullptr;
  m_chapter = nullptr;
  m_links.clear().mark_handled();
  m_brackets.clear().mark_handled();
  if (number == 0 || number > book.page_count()) return true;
  m_words.read(book);
  for (std::uint32_t k = 0; k < carried_count; ++k) m_carried[k] = k_carried_defaults[k];
  const char* kept_name = "";
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    for (std::uint32_t index = 0; index < chapter.page_count(); ++index) {
      const QTBpage& page = chapter.page(index);
      // A chapter's first page and a labelled page start without the name and picture before them.
      if (index == 0 || page.has_label()) m_carried[carried_name] = m_carried[carried_image] = "";
      QTBpageProperties own = page.properties();
      for (std::uint32_t i = 0; i < own.count(); ++i) {
        for (std::uint32_t k = 0; k < carried_count; ++k) {
          if (n_character::text_same(own.name(i), k_carried_names[k])) m_carried[k] = own.value(i) ? own.value(i) : "";
        }
      }
      QTBproperty monologue = own.find_child("monologue");
      bool keep = own.find_child("keep") != nullptr;
      const char* shown = monologue ? monologue.value().text() : m_carried[carried_name];
      // A keep page shows the name of its run's first page.
      if (keep) shown = kept_name;
      else kept_name = shown;
      e_brackets brackets = monologue ? brackets_monologue : *m_carried[carried_name] ? brackets_speech : brackets_none;
      if (!(keep && index != 0 && !page.has_label())) m_brackets.clear().mark_handled();
      auto grown = m_brackets.resize(m_brackets.count() + 1);
      if (grown.failed()) {
        grown.mark_handled();
        return true;
      }
      m_brackets[m_brackets.count() - 1] = brackets;
      if (page.number != number) continue;
      m_page = &page;
      m_chapter = &chapter;
      m_name = shown;
      m_image = m_carried[carried_image];
      return find_links_failed(book, index);
    }
  }
  return true;
}

bool QTBpageView::add_link_failed(t_link::e_kind kind, std::uint32_t target, const char* text) {
  auto grown = m_links.resize(m_links.count() + 1);
  if (grown.failed()) {
    grown.mark_handled();
    return true;
  }
  t_link& link = m_links[m_links.count() - 1];
  link.kind = kind;
  link.target = target;
  link.text = text ? text : "";
  return false;
}

bool QTBpageView::find_links_failed(const QTBbook& book, std::uint32_t index) {
  const QTBchapter& chapter = *m_chapter;
  const QTBpage& page = *m_page;
  bool onward = false;
  for (std::uint32_t i = 0; i < page.choice_count() && page.choice_label(i).length() > 0; ++i) {
    std::uint32_t target = chapter.labels.find_label(page.choice_label(i).chars());
    if (target == 0) continue;
    if (add_link_failed(t_link::choice, target, page.choice_caption(i).chars())) return true;
    onward = true;
  }
  QTBstoryLink next = QTBstory::next_link(book, chapter, index);
  if (next.target != 0 && next.kind != QTBstoryLink::none) {
    bool to_chapter = next.kind == QTBstoryLink::chapter;
    if (add_link_failed(to_chapter ? t_link::next_chapter : t_link::next, next.target,
                        m_carried[to_chapter ? carried_next_chapter : carried_next])) {
      return true;
    }
    onward = true;
  }
  if (index == 0) {
    // A chapter's first page leads back to the previous chapter, whose frameset shows its first page.
    const QTBchapter* previous = chapter.number > 1 ? book.chapters[chapter.number - 2].target() : nullptr;
    if (previous && previous->page_count() > 0 &&
        add_link_failed(t_link::previous_chapter, previous->page(0).number, m_carried[carried_prev_chapter])) {
      return true;
    }
  } else if (!page.has_label() && add_link_failed(t_link::previous, page.number - 1, m_carried[carried_prev])) {
    return true;
  }
  if (add_link_failed(t_link::chapter_start, chapter.page(0).number, m_carried[carried_index_chapter])) return true;
  if (add_link_failed(t_link::cover, 0, m_carried[carried_index])) return true;
  m_ending = QTBstory::is_ending(page) || !onward;
  return false;
}

bool QTBpageView::write_text_failed(n_frame::t_text_stream& out, QTBpageTexts& texts, std::uint32_t number) const {
  if (!m_page || number < first_shown() || number > m_page->number) return false;
  const QTBpage& page = m_book->page(number - 1);
  if (texts.read_texts_failed(page)) return true;
  e_brackets brackets = static_cast<e_brackets>(m_brackets[number - first_shown()]);
  const char* open = brackets == brackets_monologue ? m_words.monologue_open
                     : brackets == brackets_speech  ? m_words.speech_open
                                                    : "";
  const char* close = brackets == brackets_monologue ? m_words.monologue_close
                      : brackets == brackets_speech  ? m_words.speech_close
                                                     : "";
  out.write_text(open);
  for (std::uint32_t i = 0; i < texts.text_count(); ++i) {
    if (i > 0) out.write_text("\n");
    out.write_text(texts.text(i));
  }
  out.write_text(close).write_text("\n");
  return false;
}
