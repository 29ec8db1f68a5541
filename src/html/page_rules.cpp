// QTBhtmlConverter's hooks on the compile: a property's name judged against
// the vocabulary, the likely name of a misspelt one, and the page rules.
#include "html/book_words.h"
#include "html/converter.h"
#include "html/story.h"
#include "html/vocabulary.h"

using n_html::own_property;

std::int32_t QTBhtmlConverter::prepare() { return 0; }

const char* QTBhtmlConverter::similar_property(const char* name) {
  if (!name || !*name) return nullptr;
  const char* closest = nullptr;
  std::uint32_t closest_distance = 0;
  for (const n_html::t_property& property : n_html::g_properties) {
    const char* known = property.name;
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

QTBcompiler::e_property_answer QTBhtmlConverter::recognise_property(const char* name, std::uint32_t) {
  if (!name || !*name) return e_property_answer::refuse;
  return n_html::property_named(name) != n_html::property_count ? e_property_answer::store : e_property_answer::ignore;
}

QTBcompiler::e_page_answer QTBhtmlConverter::check_page(QTBpage& page) {
  QTBpageProperties own = page.properties();
  bool chapter_icon = own_property(own, n_html::property_chapter_icon) != nullptr;
  bool chapter = own_property(own, n_html::property_chapter) != nullptr;
  bool name = own_property(own, n_html::property_name) != nullptr;
  bool monologue = own_property(own, n_html::property_monologue) != nullptr;
  bool keep = own_property(own, n_html::property_keep) != nullptr;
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
    for (const n_html::t_property& word : n_html::g_properties) {
      if (word.scope == n_html::e_scope::book && own.find_child(word.name)) {
        QTBmessage(host(), n_messages::book_word_not_first, line).arg(word.name);
      }
    }
  }
  // An ending shows its choices but gets no next link, so its jump leads nowhere.
  if (ending && page.choice_count() > 0) {
    QTBmessage(host(), n_messages::ending_with_choices, line);
  }
  if (ending && page.jump_declared && page.jump().length() > 0) {
    QTBmessage(host(), n_messages::ending_with_jump, page.jump_line);
  }
  return chapter ? e_page_answer::new_chapter : e_page_answer::same_chapter;
}
