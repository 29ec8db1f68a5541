// The converter dialog's template in dialog units, and their conversion to
// pixels through the dialog font's base units.
#pragma once

#include <cstdint>

#include "messages/catalogue.h"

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
  n_messages::e_message text;  // the template's text; message_count: none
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
// A control's text in the template, CP932, in the language of every message.
inline const char* template_text(const t_template_control& control) {
  return control.text < n_messages::message_count ? n_messages::text(control.text) : "";
}

struct t_rect {
  int x, y, width, height;
};

// Where control c of template t lies in a client area of width by height
// pixels. The edit control keeps its distance to all four edges, so it grows
// and shrinks with the area; every other control keeps its size and, on each
// axis, its distance to the nearer edge, or to the centre when it sits on the
// centre (within a dialog unit). At the template's own size this is the template.
t_rect place_control(const t_dialog_template& t, const t_template_control& c, int width, int height,
                     const t_base_units& base);

// The edit control is never smaller than this, in dialog units: a few lines
// of a few words.
constexpr int k_minimum_edit_width = 100;
constexpr int k_minimum_edit_height = 40;

// The smallest client area (pixels) in which every control lies inside, no two
// overlap and the edit control keeps its minimum; the template's size when it
// is smaller than that.
t_rect minimum_client(const t_dialog_template& t, const t_base_units& base);

// The client area of the template's size, made no larger than limit (the work
// area, pixels) nor smaller than the minimum.
t_rect opening_client(const t_dialog_template& t, const t_base_units& base, int limit_width, int limit_height);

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
