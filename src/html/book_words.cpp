// The words of the whole book: the first page's values or the defaults.
#include "html/book_words.h"

#include "frame/characters.h"
#include "html/vocabulary.h"

namespace {

using n_html::e_property;

// The fields' properties are the list's, one after another from the first.
constexpr e_property k_first = n_html::property_speech_open;
static_assert(n_html::property_menu_chapter - k_first + 1 == QTBbookWords::k_count);

const char* initial(std::uint32_t field) { return n_html::g_properties[k_first + field].initial; }

}  // namespace

QTBbookWords::QTBbookWords()
    : speech_open(initial(0)),
      speech_close(initial(1)),
      monologue_open(initial(2)),
      monologue_close(initial(3)),
      menu_index(initial(4)),
      menu_page(initial(5)),
      menu_chapter(initial(6)) {}

void QTBbookWords::read(const QTBbook& book) {
  const char** fields[k_count] = {&speech_open, &speech_close, &monologue_open, &monologue_close,
                                  &menu_index,  &menu_page,    &menu_chapter};
  const QTBpage* first = book.page_count() > 0 ? &book.page(0) : nullptr;
  for (std::uint32_t i = 0; i < k_count; ++i) {
    e_property which = static_cast<e_property>(k_first + i);
    QTBproperty declared = first ? n_html::own_property(first->properties(), which) : QTBproperty();
    *fields[i] = declared ? declared.value().text() : initial(i);
  }
}

void n_html::write_numbered(n_frame::t_text_stream& out, const char* word, std::uint32_t number) {
  const char* at = word;
  // A double-byte character's trail byte is never the brace.
  while (*at && !(at[0] == '{' && at[1] == 'n' && at[2] == '}')) at += n_character::cp932_width(at);
  if (!*at) {
    out.write_text(word).write_unsigned(number);
    return;
  }
  out.write_bytes(word, static_cast<std::uint32_t>(at - word)).write_unsigned(number).write_text(at + 3);
}
