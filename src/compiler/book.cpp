// QTBbook, QTBchapter and QTBpage: pages, chapters and their label indexes.
#include "compiler/book.h"

namespace {

using t_key = QTBstrBuffer<256>;

// Appends page to list; true when the list could not grow.
bool append(n_frame::t_array<QTBpage::t_pointer>& list, const QTBpage::t_pointer& page) {
  if (!page) return true;
  auto status = list.push_back(page);
  if (!status.failed()) return false;
  status.mark_handled();
  return true;
}

}  // namespace

std::uint32_t QTBlabelIndex::find_label(const char* label) const {
  t_key key;
  key.assign(label);
  const t_index::l_entry* entry = map.find(key);
  return entry ? entry->value : 0;
}

std::uint32_t QTBlabelIndex::add_label(const char* label, std::uint32_t page) {
  t_key key;
  key.assign(label);
  if (key.empty()) return 0;
  unsigned int* slot = nullptr;
  if (map.insert(key, slot).code() == 1) return *slot;
  *slot = page;
  return 0;
}

bool QTBpage::add_text(const char* text) {
  std::uint32_t n = texts.count();
  auto grown = texts.resize(n + 1);
  if (grown.failed()) {
    grown.mark_handled();
    return true;
  }
  texts[n].assign(text ? text : "");
  if (texts[n].chars()) return false;
  texts.resize(n).mark_handled();  // best effort: drop the line that got no buffer
  return true;
}

void QTBpage::add_choice(const char* label, const char* caption, std::uint32_t line) {
  std::uint32_t n = choice_labels.count();
  choice_labels.resize(n + 1);
  // Keep the lists paired; an unexamined status throws when it ends.
  auto captions = choice_captions.resize(n + 1);
  if (captions.failed()) {
    choice_labels.resize(n).mark_handled();
    return;
  }
  auto lines = choice_lines.resize(n + 1);
  if (lines.failed()) {
    choice_labels.resize(n).mark_handled();
    choice_captions.resize(n).mark_handled();
    return;
  }
  choice_labels[n].assign(label ? label : "");
  choice_captions[n].assign(caption ? caption : "");
  choice_lines[n] = line;
}

bool QTBchapter::add_page(const QTBpage::t_pointer& page, std::uint32_t& earlier) {
  earlier = 0;
  if (append(pages, page)) return true;
  if (page->has_label()) earlier = labels.add_label(page->label.chars(), page->number);
  return false;
}

QTBpage::t_pointer QTBchapter::page(std::uint32_t index) const {
  if (index >= pages.count()) return QTBpage::t_pointer();
  return pages[index];
}

bool QTBbook::add_page(const QTBpage::t_pointer& page, std::uint32_t& earlier) {
  earlier = 0;
  if (append(pages, page)) return true;
  page->number = pages.count();
  if (page->has_label()) earlier = labels.add_label(page->label.chars(), page->number);
  return false;
}

std::uint32_t QTBbook::add_chapter() {
  QTBchapter::t_pointer made;
  if (!made.create()) return 0;
  auto status = chapters.push_back(made);
  if (status.failed()) {
    status.mark_handled();
    return 0;
  }
  made->number = chapters.count();
  current_chapter = made.target();
  return made->number;
}

QTBpage::t_pointer QTBbook::page(std::uint32_t index) const {
  if (index >= pages.count()) return QTBpage::t_pointer();
  return pages[index];
}

QTBchapter::t_pointer QTBbook::chapter(std::uint32_t index) const {
  if (index >= chapters.count()) return QTBchapter::t_pointer();
  return chapters[index];
}
