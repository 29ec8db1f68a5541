// UTF-16 for the wide Win32 calls, and CP932 (code page 932) for the system,
// converted exactly both ways: a byte sequence or a character that has no
// exact form on the other side is refused, never replaced by a look-alike or
// a default character. Nothing here depends on the system's ANSI code page.
#pragma once

#include <cstdint>

#include "frame/tstring.h"

namespace n_frame {

// A terminated UTF-16 text on the heap; reads as empty while it has none.
class t_wide {
 public:
  t_wide() = default;
  t_wide(const t_wide&) = delete;
  t_wide& operator=(const t_wide&) = delete;
  ~t_wide();

  // The UTF-16 form of a CP932 text (MultiByteToWideChar, MB_ERR_INVALID_CHARS),
  // a code of the user-defined area that stands for another character in the
  // current area (frame/user_area.h) as that character.
  // Returns true (the text empty) when a sequence has no form, byte 0x80
  // included, which the double-byte scan counts as invalid; or memory ran out.
  bool assign_failed(const char* cp932);
  bool assign_failed(const char* cp932, std::uint32_t length);
  // The UTF-16 form of a UTF-8 text (the OS form of names on both systems);
  // true (the text empty) when it is no valid UTF-8 or memory ran out.
  bool assign_utf8_failed(const char* utf8);
  // Room for count characters and the terminator, zero-filled, for a call
  // that fills a buffer; null when memory ran out.
  wchar_t* reserve(std::uint32_t count);
  // Appends a terminated UTF-16 text; true when memory ran out (nothing changes).
  bool append_failed(const wchar_t* text);

  const wchar_t* chars() const { return m_chars ? m_chars : L""; }
  wchar_t* buffer() { return m_chars; }
  std::uint32_t length() const;
  std::uint32_t room() const { return m_room; }

 private:
  void drop();
  // The UTF-16 form of length bytes in code_page, at most one unit per byte,
  // into the dropped buffer; true (the text empty) as the assigns answer.
  bool convert_failed(unsigned code_page, const char* bytes, std::uint32_t length);

  wchar_t* m_chars = nullptr;
  std::uint32_t m_room = 0;  // characters the buffer holds before its terminator
};

// In count units of room, the units of a CP932 text as code page 932 gives
// them: each of the user-defined area that stands for another character in
// the current area replaced by that character (two units beyond the BMP).
// The new count; -1 when room is too small.
std::int32_t restore_user_units(wchar_t* units, std::int32_t count, std::int32_t room);

// The CP932 form of a UTF-16 text of length characters (-1: terminated)
// (WideCharToMultiByte, WC_NO_BEST_FIT_CHARS). Returns true (out empty) when
// a character has no exact form (the default character was used, or the way
// back gives another character), the text is no valid UTF-16, or memory ran
// out.
bool from_wide_failed(n_character::t_string& out, const wchar_t* text, std::int32_t length = -1);
// The UTF-8 form of a UTF-16 text; true (out empty) when it is no valid
// UTF-16 (a lone surrogate) or memory ran out.
bool from_wide_utf8_failed(n_character::t_string& out, const wchar_t* text, std::int32_t length = -1);

}  // namespace n_frame
