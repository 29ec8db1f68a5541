// The code-page edge: CP932 inside the system, UTF-8 for the OS and for display.
// On Windows the OS form is UTF-8 too, turned into UTF-16 at each system call.
#pragma once

#include <cstdint>

#include "frame/array.h"
#include "frame/tstring.h"
#include "frame/user_area.h"

namespace n_files {

// A CP932 path text as the OS takes it: every backslash that the double-byte
// scan marks as separating becomes "/" (on Windows every "/" a backslash),
// the rest is converted to UTF-8.
// Returns true (out empty) when a byte sequence has no UTF-8 form or memory ran out.
bool to_os_path_failed(n_character::t_string& out, const char* cp932);

// A name from the OS (UTF-8) as CP932. Returns true (out empty) when the name
// is not valid UTF-8, does not survive the way back to the same UTF-8, or
// would hold a separating backslash (U+005C, or U+00A5 that CP932 folds into
// 0x5C): such a name cannot be named inside the system.
bool from_os_name_failed(n_character::t_string& out, const char* utf8);
// A whole path from the OS (UTF-8) as CP932, refused as names are: on POSIX
// a backslash, which would separate inside the system, is refused as well.
bool from_os_path_failed(n_character::t_string& out, const char* utf8);
// A text from the OS (UTF-8) as CP932, backslashes kept. Returns true (out
// empty) when it is not valid UTF-8, does not survive the way back to the
// same UTF-8, or memory ran out.
bool from_os_text_failed(n_character::t_string& out, const char* utf8);

// CP932 for showing: an invalid or cut sequence becomes U+FFFD (one per bad
// byte, one for a well-formed but unassigned pair); nothing else is dropped.
// A code of the user-defined area that stands for another character in the
// current area (frame/user_area.h) is that character.
// Returns true only when memory ran out (out empty).
bool to_display_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length);
bool to_display_utf8_failed(n_character::t_string& out, const char* cp932);

// CP932 text of the compile as UTF-8 for a page of a UTF-8 book: as
// to_display_utf8_failed, and bad counts the sequences shown as U+FFFD.
bool cp932_to_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length, std::uint32_t& bad);
// Realised by the platform layer: the same by the code page's table alone,
// every code of the user-defined area its own character (for text that is no
// book's, such as a template's).
bool plain_cp932_to_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length,
                                std::uint32_t& bad);

// Faults of a conversion into CP932.
constexpr std::uint32_t fault_unrepresentable = 1;  // a character without a CP932 form
constexpr std::uint32_t fault_invalid = 2;          // bytes that are not UTF-8
constexpr std::uint32_t fault_no_free_code = 4;     // one without a CP932 form when the user-defined area is full

// The substitute for what has no CP932 form: the geta mark "〓".
constexpr unsigned char cp932_substitute[2] = {0x81, 0xAC};

// Realised by the platform layer: the CP932 form of length bytes of valid
// UTF-8 into form (its first form_length bytes). True when some character
// has no form that converts back to the same character, or memory ran out.
bool cp932_form_failed(n_character::t_string& form, std::uint32_t& form_length, const char* utf8, std::uint32_t length);

// One fault of a conversion into CP932: where it lies and what it is.
struct t_char_fault {
  std::uint32_t column = 0;       // characters before it, counted as its log counts them
  std::uint32_t span = 0;         // characters it covers: 1, or each ill-formed sequence of a run
  std::uint32_t kind = 0;         // fault_unrepresentable or fault_no_free_code (one character), fault_invalid (a run)
  std::uint32_t count = 0;        // its bytes
  unsigned char bytes[8] = {};    // its first bytes, at most eight
};

// The faults of a text converted in parts, and the characters taken so far
// (an ill-formed sequence counts as one, as its substitute does).
struct t_fault_log {
  n_frame::t_array<t_char_fault> faults;
  std::uint32_t characters = 0;
  void clear() {
    faults.clear();
    characters = 0;
  }
};

// Appends the CP932 form of length bytes of UTF-8 to out. A character has a
// CP932 form only when that form converts back to the same character (so
// U+00A5 is not 0x5C). With an area, each character without one gets a code
// of the user-defined area (the area's own characters keep theirs unless it
// stands for another already); without, or once the area is full, it is
// appended as the substitute, and so is each ill-formed sequence. Answers
// the faults met; with a log, each fault is added to it (ill-formed
// sequences in a row as one) and its characters counted on. A failure to
// grow out or the log is thrown by its status.
std::uint32_t utf8_to_cp932(n_frame::t_array<unsigned char>& out, const char* utf8, std::uint32_t length,
                            t_fault_log* log = nullptr, n_frame::t_user_area* area = nullptr);
// The same for a template of a Shift_JIS site: a character without a CP932
// form becomes an HTML numeric character reference ("&#8212;").
std::uint32_t utf8_to_cp932_references(n_frame::t_array<unsigned char>& out, const char* utf8, std::uint32_t length);

// The code point of a well-formed UTF-8 sequence of count bytes.
std::uint32_t utf8_code_point(const unsigned char* bytes, std::uint32_t count);

}  // namespace n_files
