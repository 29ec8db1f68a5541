// The window's two conversions at the code-page edge: console text for the
// view, and dropped file names into the system.
#pragma once

#include <cstdint>

#include "frame/tstring.h"

namespace n_ui_gtk {

// CP932 console text (CR LF between lines) as the view's UTF-8 (LF between
// lines). Each line converts on its own; an invalid or cut sequence, and a
// lone CR or LF, shows as U+FFFD, so the view has exactly the console's lines.
// Returns true only when memory ran out (out empty).
bool console_display_failed(n_character::t_string& out, const char* cp932, std::uint32_t length);

// A local file name (the OS's bytes, UTF-8) as CP932. A character without a
// CP932 form, and a byte that is not UTF-8, becomes 0xFF, which no CP932 text
// holds: the path stays visible in messages and opening it fails.
// Returns true (out empty) only when memory ran out.
bool local_name_to_cp932_failed(n_character::t_string& out, const char* name);

}  // namespace n_ui_gtk
