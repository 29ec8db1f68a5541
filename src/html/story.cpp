// The story's links as the site writes them, the walk from the first page, and the story checks.
#include "html/story.h"

#include "frame/characters.h"
#include "html/vocabulary.h"

namespace {

// Characters of CP932 text: a lead byte and its trail are one.
std::uint32_t characters(const char* text) {
  std::uint32_t count = 0;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); at && *at; ++count) {
    at += n_character::cp932_width(at);
  }
  return count;
}

}  // namespace

bool QTBstory::is_ending(const QTBpage& page) {
  return n_html::own_property(page.properties(), n_html::property_end) != nullptr;
}

QTBstoryLink QTBstory::next_link(const QTBbook& book, const QTBchapter& chapter, std::uint32_t index) {
  QTBstoryLink link;
  const QTBpage& page = chapter.page(index);
  if (is_ending(page)) return link;
  if (index + 1 >= chapter.page_count()) {
    // A chapter's last page links to the next chapter; its jump is not used.
    if (chapter.number < book.chapter_count()) {
      link.kind = QTBstoryLink::chapter;
      const QTBchapter& following = *book.chapters[chapter.number];
      if (following.page_count() > 0) link.target = following.page(0).number;
    }
    return link;
  }
  if (page.jump_declared && page.jump().length() > 0) {
    link.kind = QTBstoryLink::jump;
    link.target = chapter.labels.find_label(page.jump().chars());
    return link;
  }
  // A page with choices offers only them, unless a default jump keeps the next link.
  if (!page.jump_declared && page.choice_count() > 0 && page.choice_label(0).length() > 0) return link;
  link.kind = QTBstoryLink::next;
  link.target = page.number + 1;
  return link;
}

bool QTBstory::walk_failed(const QTBbook& book) {
  m_reached.clear().mark_handled();
  std::uint32_t count = book.page_count();
  if (count == 0) return false;
  n_frame::t_array<std::uint32_t> queue;
  auto reached = m_reached.resize(count);
  auto queued = queue.resize(count);
  if (reached.failed() || queued.failed()) {
    reached.mark_handled();
    queued.mark_handled();
    m_reached.clear().mark_handled();
    return true;
  }
  std::uint32_t head = 0, tail = 0;
  queue[tail++] = 1;
  m_reached[0] = 1;
  while (head < tail) {
    const QTBpage& page = book.page(queue[head++] - 1);
    if (page.chapter == 0 || page.chapter > book.chapter_count()) continue;
    const QTBchapter& chapter = *book.chapters[page.chapter - 1];
    each_link(book, chapter, page.number - chapter.page(0).number, [&](const QTBstoryLink& link) {
      if (link.target > count || m_reached[link.target - 1]) return;
      m_reached[link.target - 1] = 1;
      queue[tail++] = link.target;
    });
  }
  return false;
}

// Before a walk, or after a failed one, the marks are empty and the answer is false for any
// number.
bool QTBstory::reached(std::uint32_t number) const {
  return number >= 1 && number <= m_reached.count() && m_reached[number - 1] != 0;
}

bool n_html::check_story_failed(QTBhost* host, const QTBbook& book, QTBpageTexts& texts, QTBstorySummary& summary) {
  QTBstory story;
  if (story.walk_failed(book)) {
    QTBmessage(host, n_messages::story_memory);
    return true;
  }
  std::uint32_t choices = 0, endings = 0, unreachable = 0, text = 0;
  for (std::uint32_t c = 0; c < book.chapter_count(); ++c) {
    const QTBchapter& chapter = *book.chapters[c];
    for (std::uint32_t index = 0; index < chapter.page_count(); ++index) {
      const QTBpage& page = chapter.page(index);
      std::uint32_t line = page.first_line;
      if (!story.reached(page.number)) {
        ++unreachable;
        if (page.has_label()) {
          QTBmessage(host, n_messages::unreachable_labelled_page, line).arg(page.number).arg(page.label().text());
        } else {
          QTBmessage(host, n_messages::unreachable_page, line).arg(page.number);
        }
      }
      QTBstoryLink next = QTBstory::next_link(book, chapter, index);
      if (next.kind == QTBstoryLink::next && next.target <= book.page_count()) {
        const QTBpage& following = book.page(next.target - 1);
        if (following.has_label()) {
          QTBmessage(host, n_messages::runs_into_label, line).arg(following.label().text());
        }
      }
      if (page.jump_declared && page.jump().length() > 0 && chapter.labels.find_label(page.jump().chars()) == page.number) {
        QTBmessage(host, n_messages::jump_to_own_page, line).arg(page.jump().text());
      }
      for (std::uint32_t k = 0; k < page.choice_count(); ++k) {
        if (chapter.labels.find_label(page.choice_label(k).chars()) != page.number) continue;
        QTBmessage(host, n_messages::choice_to_own_page, line)
            .arg(page.choice_label(k).text())
            .arg(page.choice_caption(k).text());
      }
      choices += page.choice_count();
      if (QTBstory::is_ending(page)) ++endings;
      if (!texts.read_texts_failed(page)) {
        for (std::uint32_t t = 0; t < texts.text_count(); ++t) text += characters(texts.text(t));
      }
    }
  }
  // The last page of the book ends the story whether it says so or not.
  if (book.page_count() > 0 && !QTBstory::is_ending(book.page(book.page_count() - 1))) ++endings;
  summary.pages = book.page_count();
  summary.chapters = book.chapter_count();
  summary.choices = choices;
  summary.endings = endings;
  summary.unreachable = unreachable;
  summary.characters = text;
  return false;
}

void n_html::write_story_summary(QTBhost* host, const QTBstorySummary& summary) {
  QTBmessage(host, n_messages::story_summary)
      .arg(summary.pages)
      .arg(summary.chapters)
      .arg(summary.choices)
      .arg(summary.endings)
      .arg(summary.unreachable)
      .arg(summary.characters);
}
