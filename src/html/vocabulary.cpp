// The vocabulary of page properties, made from html/properties.def.
#include "html/vocabulary.h"

#include "frame/text.h"

namespace n_html {

const t_property g_properties[property_count] = {
#define YQTB_PROPERTY(name, scope, initial, ...) {#name, e_scope::scope, initial},
#include "html/properties.def"
#undef YQTB_PROPERTY
};

e_property property_named(const char* name) {
  for (std::uint32_t i = 0; i < property_count; ++i) {
    if (n_character::text_same(name, g_properties[i].name)) return static_cast<e_property>(i);
  }
  return property_count;
}

}  // namespace n_html
