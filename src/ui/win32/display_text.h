// The window's code-page edge: CP932 texts for the Unicode controls, and
// dropped file names into the system.
#pragma once

#include <cstdint>

#include "frame/tstring.h"
#include "frame/win32/wide.h"

namespace n_ui_win32 {

// Bytes of the CP932 character at the start of left bytes (left > 0): 2 for a
// lead byte followed by a trail byte, otherwise 1.
std::uint32_t character_length(const char* at, std::uint32_t left);

// UTF-16 units that the CP932 character of n bytes at at shows as: two for a
// code of the user-defined area that stands for a character beyond the BMP
// in the current area (frame/user_area.h), else one.
std::uint32_t character_units(const char* at, std::uint32_t n);

// The UTF-16 text that shows length bytes of CP932, one unit per character
// (two for one that character_units counts so):
// a byte or pair without a form, a CR not followed by LF and an LF not after
// CR show as U+FFFD, so a control breaks lines exactly at CR LF. before is
// the byte that precedes the text (0: none). True only when memory ran out
// (out empty).
bool display_wide_failed(n_frame::t_wide& out, const char* cp932, std::uint32_t length, char before = 0);

// A dropped name (UTF-16) as CP932. A character without an exact CP932 form
// becomes 0xFF, which no CP932 text holds: the name stays visible in messages
// and opening it fails. True only when memory ran out (out empty).
bool dropped_name_failed(n_character::t_string& out, const wchar_t* name);
// The same for a name of the OS's in UTF-8 (the program's arguments).
bool os_name_to_cp932_failed(n_character::t_string& out, const char* utf8);

}  // namespace n_ui_win32
