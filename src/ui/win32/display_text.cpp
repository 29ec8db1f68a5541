// The Win32 window's code-page edge: CP932 texts to UTF-16, dropped names to CP932.
#include "ui/win32/display_text.h"

#include <windows.h>

#include "frame/characters.h"
#include "frame/user_area.h"

namespace n_ui_win32 {

namespace {

constexpr UINT k_cp932 = 932;
constexpr wchar_t k_replacement = 0xFFFD;

// A single byte's unit: ASCII and half-width katakana; 0x80, 0xA0 and
// 0xFD-0xFF are no CP932 characters.
wchar_t single_unit(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xA1 && b <= 0xDF) return static_cast<wchar_t>(0xFF61 + (b - 0xA1));
  return k_replacement;
}

wchar_t pair_unit(const char* at) {
  wchar_t unit = 0;
  int n = MultiByteToWideChar(k_cp932, MB_ERR_INVALID_CHARS, at, 2, &unit, 1);
  return n == 1 ? unit : k_replacement;
}

// Units of one line's bytes (no CR LF inside) into out, one per character.
void show_line(wchar_t* out, const char* line, std::uint32_t length, std::uint32_t characters, bool plain) {
  // Most lines convert in one call; one holding a byte without a form goes
  // character by character, so that each bad one is a U+FFFD of its own.
  if (plain && length > 0 &&
      MultiByteToWideChar(k_cp932, MB_ERR_INVALID_CHARS, line, static_cast<int>(length), out,
                          static_cast<int>(characters)) == static_cast<int>(characters)) {
    for (std::uint32_t i = 0; i < characters; ++i) {
      if (out[i] == L'\r' || out[i] == L'\n') out[i] = k_replacement;
    }
    return;
  }
  for (std::uint32_t i = 0; i < length;) {
    std::uint32_t n = character_length(line + i, length - i);
    wchar_t unit = n == 2 ? pair_unit(line + i) : single_unit(static_cast<unsigned char>(line[i]));
    *out++ = unit == L'\r' || unit == L'\n' ? k_replacement : unit;
    i += n;
  }
}

}  // namespace

std::uint32_t character_length(const char* at, std::uint32_t left) {
  return n_character::cp932_width(at, left);
}

std::uint32_t character_units(const char* at, std::uint32_t n) {
  if (n != 2) return 1;
  const n_frame::t_user_area* area = n_frame::current_user_area();
  std::uint32_t index = n_frame::user_code_index(static_cast<unsigned char>(at[0]), static_cast<unsigned char>(at[1]));
  return area && area->meaning(index) >= 0x10000 ? 2 : 1;
}

bool display_wide_failed(n_frame::t_wide& out, const char* cp932, std::uint32_t length, char before) {
  if (!cp932) length = 0;
  std::uint32_t characters = 0;
  std::uint32_t user_codes = 0;  // codes that may stand for a character of two units
  for (std::uint32_t i = 0; i < length; ++characters) {
    std::uint32_t n = character_length(cp932 + i, length - i);
    if (n == 2 && n_frame::user_code_index(static_cast<unsigned char>(cp932[i]), static_cast<unsigned char>(cp932[i + 1])) !=
                      n_frame::k_no_user_code) {
      ++user_codes;
    }
    i += n;
  }
  wchar_t* at = out.reserve(characters + user_codes);
  if (!at) return true;
  // A leading LF after a CR outside the text is a line break, not a lone LF.
  std::uint32_t i = 0;
  if (before == '\r' && length > 0 && cp932[0] == '\n') {
    *at++ = L'\n';
    i = 1;
  }
  while (i < length) {
    std::uint32_t begin = i;
    std::uint32_t count = 0;
    bool plain = true;
    while (i < length && !(cp932[i] == '\r' && i + 1 < length && cp932[i + 1] == '\n')) {
      std::uint32_t n = character_length(cp932 + i, length - i);
      if (n == 1 && single_unit(static_cast<unsigned char>(cp932[i])) == k_replacement) plain = false;
      i += n;
      ++count;
    }
    show_line(at, cp932 + begin, i - begin, count, plain);
    at += count;
    if (i < length) {
      *at++ = L'\r';
      *at++ = L'\n';
      i += 2;
    }
  }
  *at = 0;
  // A code that stands for another character of the book shows that character.
  std::int32_t units = n_frame::restore_user_units(out.buffer(), static_cast<std::int32_t>(at - out.buffer()),
                                                   static_cast<std::int32_t>(out.room()));
  if (units < 0) return true;
  out.buffer()[units] = 0;
  return false;
}

bool dropped_name_failed(n_character::t_string& out, const wchar_t* name) {
  if (!n_frame::from_wide_failed(out, name ? name : L"")) return false;
  out.assign("");
  for (const wchar_t* at = name; at && *at;) {
    std::int32_t n = at[0] >= 0xD800 && at[0] <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF ? 2 : 1;
    n_character::t_string one;
    if (n_frame::from_wide_failed(one, at, n)) one.assign("\xFF");
    std::uint32_t had = out.length();
    out.append(one.chars());
    if (out.length() != had + one.length()) {
      out.assign("");
      return true;
    }
    at += n;
  }
  return false;
}

bool os_name_to_cp932_failed(n_character::t_string& out, const char* utf8) {
  n_frame::t_wide wide;
  // Arguments come as valid UTF-8 (os_arguments): a failure is memory's.
  if (wide.assign_utf8_failed(utf8 ? utf8 : "")) {
    out.assign("");
    return true;
  }
  return dropped_name_failed(out, wide.chars());
}

}  // namespace n_ui_win32
