// The vocabulary of page properties (html/properties.def): each property by
// its enumerator, with where it is read and what a page reads without it.
// The converter, the story, the map and the editor's server ask it; a
// property looked up by its enumerator cannot be misspelt.
#pragma once

#include <cstdint>

#include "compiler/book.h"

namespace n_html {

enum e_property : std::uint8_t {
#define YQTB_PROPERTY(name, ...) property_##name,
#include "html/properties.def"
#undef YQTB_PROPERTY
  property_count
};

// Where a property is read.
enum class e_scope : std::uint8_t {
  page,           // from its own page
  chapter_start,  // from a chapter's first page
  carried,        // carried from page to page once declared
  carried_reset,  // carried, and empty again where a chapter starts and on a labelled page
  book            // from the first page, for the whole book
};

struct t_property {
  const char* name;
  e_scope scope;
  // What a page reads where no page declared it; null for a property read
  // from its own page alone (properties.def).
  const char* initial;
};

extern const t_property g_properties[property_count];

inline const char* name_of(e_property which) { return g_properties[which].name; }
// The property called name exactly, or property_count.
e_property property_named(const char* name);
// The page's own value of the property, or none.
inline QTBproperty own_property(const QTBpageProperties& own, e_property which) {
  return own.find_child(name_of(which));
}

}  // namespace n_html
