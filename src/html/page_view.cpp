// The view of a page as the site shows it: the carried properties and keep runs walked in book order.
#include "html/page_view.h"

#include "frame/text.h"
#include "html/story.h"

using n_html::e_scope;
using n_html::g_properties;
using n_html::own_property;

namespace {

bool is_carried(e_scope scope) { return scope == e_scope::carried || scope == e_scope::carried_reset; }

}  // namespace

bool QTBpageView::view_failed(const QTBbook& book, std::uint32_t number) {
  m_book = &book;
  m_page = nullptr;
  m_chapter = nullptr;
  m_links.clear().mark_handled();
  m_brackets.clear().mark_handled();
  if (number == 0 || number > book.page_count()) return true;
  m_words.read(book);
  // The values the site's pages start from.
  for (std::uint32_t k = 0; k < n_html::property_count; ++k) {
    m_carried[k] = is_carried(g_properties[k].scope) ? g_properties[k].initial : "";
  }
  const char* kept_name = "";
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    for (std::uint32_t index = 0; index < chapter.page_count(); ++index) {
      const QTBpage& page = chapter.page(index);
      // A chapter's first page and a labelled page start without the name and picture before them.
      if (index == 0 || page.has_label()) {
        for (std::uint32_t k = 0; k < n_html::property_count; ++k) {
          if (g_properties[k].scope == e_scope::carried_reset) m_carried[k] = g_properties[k].initial;
        }
      }
      QTBpageProperties own = page.properties();
      for (std::uint32_t i = 0; i < own.count(); ++i) {
        n_html::e_property which = n_html::property_named(own.name(i));
        if (which != n_html::property_count && is_carried(g_properties[which].scope)) {
          m_carried[which] = own.value(i) ? own.value(i) : "";
        }
      }
      QTBproperty monologue = own_property(own, n_html::property_monologue);
      bool keep = own_property(own, n_html::property_keep) != nullptr;
      const char* shown = monologue ? monologue.value().text() : m_carried[n_html::property_name];
      // A keep page shows the name of its run's first page.
      if (keep) shown = kept_name;
      else kept_name = shown;
      e_brackets brackets = monologue ? brackets_monologue : *m_carried[n_html::property_name] ? brackets_speech : brackets_none;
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
      m_image = m_carried[n_html::property_image];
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
                        m_carried[to_chapter ? n_html::property_next_chapter : n_html::property_next])) {
      return true;
    }
    onward = true;
  }
  if (index == 0) {
    // A chapter's first page leads back to the previous chapter, whose frameset shows its first page.
    const QTBchapter* previous = chapter.number > 1 ? book.chapters[chapter.number - 2].target() : nullptr;
    if (previous && previous->page_count() > 0 &&
        add_link_failed(t_link::previous_chapter, previous->page(0).number, m_carried[n_html::property_prev_chapter])) {
      return true;
    }
  } else if (!page.has_label() && add_link_failed(t_link::previous, page.number - 1, m_carried[n_html::property_prev])) {
    return true;
  }
  if (add_link_failed(t_link::chapter_start, chapter.page(0).number, m_carried[n_html::property_index_chapter])) return true;
  if (add_link_failed(t_link::cover, 0, m_carried[n_html::property_index])) return true;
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
