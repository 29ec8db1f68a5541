// QTBhtmlConverter's vocabulary of properties and its page rules.
#include "html/converter.h"
#include "html/story.h"

namespace {

const char* const k_properties[] = {
    "chapter", "chapter_icon", "index",   "index_chapter", "prev",  "next",     "prev_chapter",
    "next_chapter", "name",    "monologue", "keep",        "image", "template", "page",
    "end",
};

}  // namespace

std::int32_t QTBhtmlConverter::prepare() { return 0; }

std::int32_t QTBhtmlConverter::recognise_property(const char* name, std::uint32_t) {
  if (!name || !*name) return -1;
  for (const char* known : k_properties) {
    if (n_character::text_same(name, known)) return 0;
  }
  return 1;
}

std::int32_t QTBhtmlConverter::check_page(QTBpage& page) {
  auto& own = page.properties;
  bool chapter_icon = own.find_child("chapter_icon") != nullptr;
  bool chapter = own.find_child("chapter") != nullptr;
  bool name = own.find_child("name") != nullptr;
  bool monologue = own.find_child("monologue") != nullptr;
  bool keep = own.find_child("keep") != nullptr;
  bool ending = QTBstory::is_ending(page);
  std::uint32_t line = page.first_line;
  if (page.texts.count() == 0) QTBmessage(host(), QTBmessage::error, line).text("表示すべきテキストがありません");
  if (page.number != 1 && !chapter && chapter_icon) {
    QTBmessage(host(), QTBmessage::error, line).text("chapterページ以外でchapter関係のプロパティが設定されています");
  }
  if (name && monologue) {
    QTBmessage(host(), QTBmessage::error, line).text("同ページ内でnameとmonologueが同時に指定されています");
  }
  if (keep && page.has_label()) {
    QTBmessage(host(), QTBmessage::warning, line).text("ラベルが宣言されているページでは$keepプロパティは機能しません");
  }
  if (keep && chapter) {
    QTBmessage(host(), QTBmessage::warning, line)
        .text("$chapterプロパティが設定されているページでは$keepプロパティは機能しません");
  }
  // An ending shows its choices but gets no next link.
  if (ending && page.choice_labels.count() > 0) {
    QTBmessage(host(), QTBmessage::warning, line).text("$endプロパティが設定されているページに選択肢があります");
  }
  return chapter ? 1 : 0;
}
