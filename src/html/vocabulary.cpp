// QTBhtmlConverter's vocabulary of properties and its page rules.
#include "html/book_words.h"
#include "html/converter.h"
#include "html/story.h"

namespace {

const char* const k_properties[] = {
    "chapter", "chapter_icon", "index",   "index_chapter", "prev",  "next",     "prev_chapter",
    "next_chapter", "name",    "monologue", "keep",        "image", "template", "page",
    "end",
    // The book's own words, on its first page (book_words.h).
    "speech_open", "speech_close", "monologue_open", "monologue_close", "menu_index", "menu_page", "menu_chapter",
};

}  // namespace

std::int32_t QTBhtmlConverter::prepare() { return 0; }

const char* QTBhtmlConverter::similar_property(const char* name) {
  if (!name || !*name) return nullptr;
  const char* closest = nullptr;
  std::uint32_t closest_distance = 0;
  for (const char* known : k_properties) {
    // One edit in a short name, two in a longer one.
    std::uint32_t limit = n_character::text_len(known) <= 4 ? 1 : 2;
    std::uint32_t distance = n_character::text_distance(name, known, limit);
    if (distance <= limit && (!closest || distance < closest_distance)) {
      closest = known;
      closest_distance = distance;
    }
  }
  return closest;
}

std::int32_t QTBhtmlConverter::recognise_property(const char* name, std::uint32_t) {
  if (!name || !*name) return -1;
  for (const char* known : k_properties) {
    if (n_character::text_same(name, known)) return 0;
  }
  return 1;
}

std::int32_t QTBhtmlConverter::check_page(QTBpage& page) {
  QTBpageProperties own = page.properties();
  bool chapter_icon = own.find_child("chapter_icon") != nullptr;
  bool chapter = own.find_child("chapter") != nullptr;
  bool name = own.find_child("name") != nullptr;
  bool monologue = own.find_child("monologue") != nullptr;
  bool keep = own.find_child("keep") != nullptr;
  bool ending = QTBstory::is_ending(page);
  std::uint32_t line = page.first_line;
  if (page.text_lines == 0) QTBmessage(host(), n_messages::page_without_text, line);
  if (page.number != 1 && !chapter && chapter_icon) {
    QTBmessage(host(), n_messages::chapter_property_outside, line);
  }
  if (name && monologue) {
    QTBmessage(host(), n_messages::name_and_monologue, line);
  }
  if (keep && page.has_label()) {
    QTBmessage(host(), n_messages::keep_with_label, line);
  }
  if (keep && chapter) {
    QTBmessage(host(), n_messages::keep_with_chapter, line);
  }
  // The book's own words hold for the whole book from its first page alone.
  if (page.number != 1) {
    for (const char* word : QTBbookWords::k_names) {
      if (own.find_child(word)) QTBmessage(host(), n_messages::book_word_not_first, line).arg(word);
    }
  }
  // An ending shows its choices but gets no next link, so its jump leads nowhere.
  if (ending && page.choice_count() > 0) {
    QTBmessage(host(), n_messages::ending_with_choices, line);
  }
  if (ending && page.jump_declared && page.jump().length() > 0) {
    QTBmessage(host(), n_messages::ending_with_jump, page.jump_line);
  }
  return chapter ? 1 : 0;
}
