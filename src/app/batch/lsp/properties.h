// What the editor shows about each property of the vocabulary: where it is
// read, what it does, its default; in Japanese and in English.
#pragma once

#include <cstdint>
#include <string_view>

namespace n_app::n_batch::n_lsp {

struct t_property_note {
  const char* name;
  const char* read_ja;
  const char* meaning_ja;
  const char* default_ja;
  const char* read_en;
  const char* meaning_en;
  const char* default_en;
};

extern const t_property_note g_property_notes[];
extern const std::uint32_t g_property_note_count;

// The note of the property called name, or null.
const t_property_note* property_note(std::string_view name);

}  // namespace n_app::n_batch::n_lsp
