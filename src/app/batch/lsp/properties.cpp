// The notes on the properties of the vocabulary (html/properties.def), in UTF-8.
#include "app/batch/lsp/properties.h"

namespace n_app::n_batch::n_lsp {

const t_property_note g_property_notes[] = {
#define YQTB_PROPERTY(name, scope, initial, read_ja, meaning_ja, default_ja, read_en, meaning_en, default_en) \
  {#name, read_ja, meaning_ja, default_ja, read_en, meaning_en, default_en},
#include "html/properties.def"
#undef YQTB_PROPERTY
};

const std::uint32_t g_property_note_count = sizeof g_property_notes / sizeof g_property_notes[0];

const t_property_note* property_note(std::string_view name) {
  for (const t_property_note& note : g_property_notes) {
    if (name == note.name) return &note;
  }
  return nullptr;
}

}  // namespace n_app::n_batch::n_lsp
