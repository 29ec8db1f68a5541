// The code-page edge on Windows: CP932 inside the system, UTF-8 as the OS form
// of names and for display, both through UTF-16 with the code page 932 tables
// (frame/win32/wide.h), never through the system's ANSI code page.
#include "files/codepage.h"

#include <windows.h>

#include "files/path.h"
#include "frame/characters.h"
#include "frame/user_area.h"
#include "frame/win32/wide.h"

namespace n_files {

namespace {

// The CP932 form of a UTF-8 text, exact both ways; true (out empty) when
// there is none.
bool from_utf8_failed(n_character::t_string& out, const char* utf8) {
  n_frame::t_wide wide;
  if (!utf8 || wide.assign_utf8_failed(utf8)) {
    out.reserve(0, false);
    return true;
  }
  return n_frame::from_wide_failed(out, wide.chars(), static_cast<std::int32_t>(wide.length()));
}

}  // namespace

bool to_os_path_failed(n_character::t_string& out, const char* cp932) {
  n_frame::t_wide wide;
  if (!cp932 || wide.assign_failed(cp932) || n_frame::from_wide_utf8_failed(out, wide.chars(), static_cast<std::int32_t>(wide.length()))) {
    out.reserve(0, false);
    return true;
  }
  // Both are separators for the system; the OS form uses the backslash. A
  // 0x2F byte is never the second byte of a CP932 character.
  for (char* c = out.chars(); c && *c; ++c) {
    if (*c == '/') *c = '\\';
  }
  return false;
}

bool from_os_name_failed(n_character::t_string& out, const char* utf8) {
  if (from_utf8_failed(out, utf8)) return true;
  // A separator inside a name would make it name something else.
  if (scan_to_separator(out.chars(), '\\') != out.length() || scan_to_separator(out.chars(), '/') != out.length()) {
    out.reserve(0, false);
    return true;
  }
  return false;
}

bool from_os_path_failed(n_character::t_string& out, const char* utf8) {
  if (from_utf8_failed(out, utf8)) return true;
  for (char* c = out.chars(); c && *c; ++c) {
    if (*c == '/') *c = '\\';
  }
  return false;
}

bool from_os_text_failed(n_character::t_string& out, const char* utf8) { return from_utf8_failed(out, utf8); }

bool plain_cp932_to_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length,
                                std::uint32_t& bad) {
  bad = 0;
  if (!cp932) length = 0;
  std::uint64_t need = static_cast<std::uint64_t>(length) * 3 + 1;
  char* at = need > UINT32_MAX ? nullptr : out.reserve(static_cast<std::uint32_t>(need), false);
  if (!at) return true;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(cp932);
  std::uint32_t i = 0;
  while (i < length) {
    unsigned char b = in[i];
    if (b < 0x80) {
      *at++ = static_cast<char>(b);
      ++i;
      continue;
    }
    // One character at a time, so that a bad one costs only itself: a pair
    // whose bytes fit but that names no character is one U+FFFD, any other
    // byte that starts no character is one U+FFFD of its own. The double-byte
    // scan counts 0x80 as invalid, though code page 932 maps it.
    int size = b == 0x80 ? 0 : 1;
    if (n_character::is_cp932_lead(b)) size = i + 1 < length && n_character::is_cp932_trail(in[i + 1]) ? 2 : 0;
    wchar_t character[2];
    bool converted = size > 0 && MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, cp932 + i, size, character, 2) == 1;
    if (!converted) ++bad;
    at += n_frame::put_utf8(at, converted ? character[0] : 0xFFFD);
    i += size > 0 ? static_cast<std::uint32_t>(size) : 1;
  }
  *at = 0;
  return false;
}

bool cp932_form_failed(n_character::t_string& form, std::uint32_t& form_length, const char* utf8, std::uint32_t length) {
  form_length = 0;
  if (length == 0) {
    form.assign("");
    return !form.chars();
  }
  if (length > INT32_MAX / 2) return true;
  // Lengths are counted, not terminated: the text may hold zero bytes.
  n_frame::t_wide wide, back;
  wchar_t* units = wide.reserve(length);
  if (!units) return true;
  int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(length), units,
                                  static_cast<int>(length));
  char* bytes = count > 0 ? form.reserve(static_cast<std::uint32_t>(count) * 2 + 1, false) : nullptr;
  if (!bytes) return true;
  BOOL defaulted = FALSE;
  int made = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units, count, bytes, count * 2, nullptr, &defaulted);
  if (made <= 0 || defaulted) return true;
  bytes[made] = 0;
  // Exact means the way back gives the same characters.
  wchar_t* again = back.reserve(static_cast<std::uint32_t>(made));
  if (!again) return true;
  int returned = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, made, again, made);
  if (returned != count) return true;
  for (int i = 0; i < count; ++i) {
    if (again[i] != units[i]) return true;
  }
  form_length = static_cast<std::uint32_t>(made);
  return false;
}

}  // namespace n_files
