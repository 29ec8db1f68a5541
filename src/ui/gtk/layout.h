// The converter dialog's template in dialog units, and their conversion to
// pixels through the dialog font's base units.
#pragma once

#include <cstdint>

namespace n_ui_gtk {

// Average character width (over A-Z and a-z, rounded) and line height, in pixels.
struct t_base_units {
  int x;
  int y;
};

enum e_control_kind { kind_button, kind_default_button, kind_edit, kind_label };

struct t_template_control {
  int id;
  e_control_kind kind;
  const char* text;  // CP932, the template's text
  int x, y, width, height;  // dialog units
};

struct t_dialog_template {
  const char* caption;
  int width, height;  // dialog units
  const t_template_control* controls;  // in tab order
  int count;
};

// Dialog template 101.
const t_dialog_template& converter_template();

// Horizontal units are quarters of the base width, vertical units eighths of
// the base height, rounded to the nearest pixel.
inline int dialog_x_to_pixels(int units, const t_base_units& base) {
  std::int64_t product = static_cast<std::int64_t>(units) * base.x;
  return static_cast<int>(product >= 0 ? (product + 2) / 4 : -((-product + 2) / 4));
}
inline int dialog_y_to_pixels(int units, const t_base_units& base) {
  std::int64_t product = static_cast<std::int64_t>(units) * base.y;
  return static_cast<int>(product >= 0 ? (product + 4) / 8 : -((-product + 4) / 8));
}

// Base width from the pixel width of the 52 letters A-Z a-z.
inline int base_width_of_letters(int pixels) { return (pixels / 26 + 1) / 2; }

}  // namespace n_ui_gtk
