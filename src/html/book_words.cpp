// The words of the whole book: the first page's values or the defaults.
#include "html/book_words.h"

#include "frame/characters.h"
#include "frame/text.h"

namespace {

const char* const k_defaults[QTBbookWords::k_count] = {"「", "」", "（", "）", "[表紙へ]", "ページ", "チャプター"};

}  // namespace

const char* const QTBbookWords::k_names[k_count] = {"speech_open",  "speech_close", "monologue_open", "monologue_close",
                                                    "menu_index",   "menu_page",    "menu_chapter"};

QTBbookWords::QTBbookWords()
    : speech_open(k_defaults[0]),
      speech_close(k_defaults[1]),
      monologue_open(k_defaults[2]),
      monologue_close(k_defaults[3]),
      menu_index(k_defaults[4]),
      menu_page(k_defaults[5]),
      menu_chapter(k_defaults[6]) {}

void QTBbookWords::read(const QTBbook& book) {
  const char** fields[k_count] = {&speech_open, &speech_close, &monologue_open, &monologue_close,
                                  &menu_index,  &menu_page,    &menu_chapter};
  const QTBpage* first = book.page_count() > 0 ? &book.page(0) : nullptr;
  for (std::uint32_t i = 0; i < k_count; ++i) {
    QTBproperty declared = first ? first->properties().find_child(k_names[i]) : QTBproperty();
    *fields[i] = declared ? declared.value().text() : k_defaults[i];
  }
}

bool QTBbookWords::is_book_word(const char* name) {
  for (const char* known : k_names) {
    if (n_character::text_same(name, known)) return true;
  }
  return false;
}

void write_numbered(n_frame::t_text_stream& out, const char* word, std::uint32_t number) {
  const char* at = word;
  // A double-byte character's trail byte is never the brace.
  while (*at && !(at[0] == '{' && at[1] == 'n' && at[2] == '}')) at += n_character::cp932_width(at);
  if (!*at) {
    out.write_text(word).write_unsigned(number);
    return;
  }
  out.write_bytes(word, static_cast<std::uint32_t>(at - word)).write_unsigned(number).write_text(at + 3);
}
