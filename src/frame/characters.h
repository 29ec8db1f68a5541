// The classes of bytes that every text of the system is read by: CP932's
// double-byte characters, ASCII's letters and digits with their case, and
// the percent-encoding of URLs. Header only and free of the framework's
// memory, so that any thread (the site server's, the language server's) may
// ask them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace n_character {

// ---- CP932 ------------------------------------------------------------------

// The first byte of a double-byte character.
constexpr bool is_cp932_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// A byte that may follow a lead byte: 0x40 to 0xFC but 0x7F, so also "\" (0x5C)
// and the ASCII letters.
constexpr bool is_cp932_trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// A character of one byte that shows: ASCII from the space on, half-width katakana.
// 0x80, 0xA0 and 0xFD to 0xFF are no characters.
constexpr bool is_cp932_single(unsigned char b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

// The bytes of the character that text (ended by a NUL) starts with: 2 for a
// lead byte before another byte, else 1. A double-byte character's second
// byte is never looked at on its own.
constexpr std::uint32_t cp932_width(const char* text) {
  return is_cp932_lead(static_cast<unsigned char>(text[0])) && text[1] ? 2 : 1;
}
constexpr std::uint32_t cp932_width(const unsigned char* text) { return is_cp932_lead(text[0]) && text[1] ? 2 : 1; }
// The same within left bytes (left > 0), where only a lead byte followed by
// a trail byte makes a pair.
constexpr std::uint32_t cp932_width(const char* at, std::size_t left) {
  return left >= 2 && is_cp932_lead(static_cast<unsigned char>(at[0])) && is_cp932_trail(static_cast<unsigned char>(at[1]))
             ? 2
             : 1;
}

// ---- UTF-8 ------------------------------------------------------------------

// The bytes of the character whose first byte is lead in valid UTF-8; 1 for a
// byte that begins none (a continuation, 0xC0, 0xC1, 0xF5 to 0xFF).
constexpr std::uint32_t utf8_width(unsigned char lead) {
  if (lead >= 0xF0) return lead <= 0xF4 ? 4 : 1;
  if (lead >= 0xE0) return 3;
  return lead >= 0xC2 ? 2 : 1;
}

// ---- ASCII ------------------------------------------------------------------

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_upper(c) || (c >= 'a' && c <= 'z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// The letter in lower case; every other byte as it is.
constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr unsigned char ascii_lower(unsigned char b) {
  return static_cast<unsigned char>(ascii_lower(static_cast<char>(b)));
}

// Whether the a_length bytes at a and the b_length bytes at b are the same,
// ASCII letters' case aside.
constexpr bool same_folded(const char* a, std::size_t a_length, const char* b, std::size_t b_length) {
  if (a_length != b_length) return false;
  for (std::size_t i = 0; i < a_length; ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
// The same for two texts ended by a NUL.
constexpr bool same_folded(const char* a, const char* b) {
  for (; *a && ascii_lower(*a) == ascii_lower(*b); ++a, ++b) {
  }
  return *a == 0 && *b == 0;
}

// Whether the left bytes at text begin with word, which is in lower case,
// the text's ASCII letters' case aside.
constexpr bool begins_folded(const char* text, std::size_t left, const char* word) {
  for (std::size_t i = 0; word[i]; ++i) {
    if (i == left || ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}
inline bool begins_folded(const unsigned char* bytes, std::size_t left, const char* word) {
  return begins_folded(reinterpret_cast<const char*>(bytes), left, word);
}

// ---- Percent-encoding -------------------------------------------------------

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  char lower = ascii_lower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The byte that the escape at at ("%" and two hexadecimal digits within its
// left bytes) stands for, or -1 when at holds no such escape.
constexpr int percent_unescape(const char* at, std::size_t left) {
  if (left < 3 || at[0] != '%') return -1;
  int high = hex_value(at[1]);
  int low = hex_value(at[2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// A byte that a URL carries as it is (RFC 3986's unreserved: letters, digits, "-", ".", "_", "~").
constexpr bool is_unreserved(unsigned char b) {
  char c = static_cast<char>(b);
  return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The escape of byte, "%" and two upper-case hexadecimal digits, into piece.
constexpr void percent_escape(unsigned char byte, char (&piece)[4]) {
  constexpr char k_digits[] = "0123456789ABCDEF";
  piece[0] = '%';
  piece[1] = k_digits[byte >> 4];
  piece[2] = k_digits[byte & 15];
  piece[3] = 0;
}

}  // namespace n_character
