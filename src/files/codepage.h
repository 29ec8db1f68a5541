// The code-page edge: CP932 inside the system, UTF-8 for the OS and for display.
#pragma once

#include <cstdint>

#include "frame/tstring.h"

namespace n_files {

// A CP932 path text as the OS takes it: every backslash that the double-byte
// scan marks as separating becomes "/", the rest is converted to UTF-8.
// Returns true (out empty) when a byte sequence has no UTF-8 form or memory ran out.
bool to_os_path(n_character::t_string& out, const char* cp932);

// A name from the OS (UTF-8) as CP932. Returns true (out empty) when the name
// is not valid UTF-8, does not survive the way back to the same UTF-8, or
// would hold a separating backslash (U+005C, or U+00A5 that CP932 folds into
// 0x5C): such a name cannot be named inside the system.
bool from_os_name(n_character::t_string& out, const char* utf8);
// A text from the OS (UTF-8) as CP932, backslashes kept. Returns true (out
// empty) when it is not valid UTF-8, does not survive the way back to the
// same UTF-8, or memory ran out.
bool from_os_text(n_character::t_string& out, const char* utf8);

// CP932 for showing: an invalid or cut sequence becomes U+FFFD (one per bad
// byte, one for a well-formed but unassigned pair); nothing else is dropped.
// Returns true only when memory ran out (out empty).
bool to_display_utf8(n_character::t_string& out, const char* cp932, std::uint32_t length);
bool to_display_utf8(n_character::t_string& out, const char* cp932);

}  // namespace n_files
