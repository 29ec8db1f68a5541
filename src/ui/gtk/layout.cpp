// The dialog template in dialog units and their conversion to pixels.
#include "ui/gtk/layout.h"

namespace n_ui_gtk {

namespace {

const t_template_control k_controls[] = {
    {2, kind_default_button, n_messages::button_cancel, 402, 144, 50, 14},
    {1001, kind_edit, n_messages::message_count, 12, 18, 438, 114},
    {-1, kind_label, n_messages::dialog_messages_label, 12, 6, 31, 8},
    {1, kind_button, n_messages::button_recompile, 204, 144, 50, 14},
    {1002, kind_button, n_messages::button_open, 12, 144, 50, 14},
    {1003, kind_button, n_messages::button_open_site, 66, 144, 60, 14},
};

// The count comes from the array itself, so a row added to k_controls is picked up without another
// edit.
const t_dialog_template k_template = {
    "YQTB converter for html", 460, 166, k_controls, static_cast<int>(sizeof k_controls / sizeof k_controls[0]),
};

}  // namespace

const t_dialog_template& converter_template() { return k_template; }

namespace {

enum e_anchor { anchor_low, anchor_centre, anchor_high, anchor_stretch };

// Which edge a control keeps its distance to, from its place in the template.
e_anchor anchor_of(int position, int size, int whole, bool stretches) {
  if (stretches) return anchor_stretch;
  // Twice the centre is compared with the whole size, so no half is lost to integer division.
  // Across the width of 460, the button at 204 gives 2 * 204 + 50 = 458, within 2 of 460, so it is
  // centred; the one at 402 gives 854 and goes high.
  int twice_centre = 2 * position + size;
  if (twice_centre - whole <= 2 && whole - twice_centre <= 2) return anchor_centre;
  return twice_centre > whole ? anchor_high : anchor_low;
}

// One axis: the template's position, size and whole in pixels, and the area's.
void place_axis(e_anchor anchor, int position, int size, int whole, int area, int& at, int& length) {
  at = position;
  length = size;
  switch (anchor) {
    case anchor_low: break;
    case anchor_centre: at = position + (area - whole) / 2; break;
    case anchor_high: at = position + area - whole; break;
    // An area much smaller than the template makes this length negative; fits turns such a size
    // down through the edit control's minimum.
    case anchor_stretch: length = size + area - whole; break;
  }
}

bool overlap(const t_rect& a, const t_rect& b) {
  // The comparisons are strict, so controls that merely share an edge do not overlap.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool fits(const t_dialog_template& t, const t_base_units& base, int width, int height) {
  for (int i = 0; i < t.count; ++i) {
    t_rect r = place_control(t, t.controls[i], width, height, base);
    if (r.x < 0 || r.y < 0 || r.x + r.width > width || r.y + r.height > height) return false;
    if (t.controls[i].kind == kind_edit && (r.width < dialog_x_to_pixels(k_minimum_edit_width, base) ||
                                            r.height < dialog_y_to_pixels(k_minimum_edit_height, base)))
      return false;
    // Looking back only at earlier controls tests each pair once.
    for (int j = 0; j < i; ++j) {
      if (overlap(r, place_control(t, t.controls[j], width, height, base))) return false;
    }
  }
  return true;
}

}  // namespace

t_rect place_control(const t_dialog_template& t, const t_template_control& c, int width, int height,
                     const t_base_units& base) {
  bool stretches = c.kind == kind_edit;
  t_rect r{};
  // Position, size and whole are rounded to pixels separately, but at the template's own pixel
  // size area equals whole, so nothing shifts.
  place_axis(anchor_of(c.x, c.width, t.width, stretches), dialog_x_to_pixels(c.x, base),
             dialog_x_to_pixels(c.width, base), dialog_x_to_pixels(t.width, base), width, r.x, r.width);
  place_axis(anchor_of(c.y, c.height, t.height, stretches), dialog_y_to_pixels(c.y, base),
             dialog_y_to_pixels(c.height, base), dialog_y_to_pixels(t.height, base), height, r.y, r.height);
  return r;
}

// Width shrinks first at full height, then height at the width found, a pixel at a time until fits
// first refuses. With base units 4 and 8, a dialog unit is one pixel: the width stops at 164,
// where the two buttons touch at 106, and the height at 92, where the edit control is down to 40.
t_rect minimum_client(const t_dialog_template& t, const t_base_units& base) {
  t_rect r{0, 0, dialog_x_to_pixels(t.width, base), dialog_y_to_pixels(t.height, base)};
  int full_height = r.height;
  while (r.width > 1 && fits(t, base, r.width - 1, full_height)) --r.width;
  while (r.height > 1 && fits(t, base, r.width, r.height - 1)) --r.height;
  return r;
}

t_rect opening_client(const t_dialog_template& t, const t_base_units& base, int limit_width, int limit_height) {
  t_rect least = minimum_client(t, base);
  t_rect r{0, 0, dialog_x_to_pixels(t.width, base), dialog_y_to_pixels(t.height, base)};
  if (r.width > limit_width) r.width = limit_width;
  if (r.height > limit_height) r.height = limit_height;
  // The minimum is applied after the limit, so it wins when the work area is smaller than it.
  if (r.width < least.width) r.width = least.width;
  if (r.height < least.height) r.height = least.height;
  return r;
}

}  // namespace n_ui_gtk
