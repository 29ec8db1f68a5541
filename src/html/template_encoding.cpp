// Templates converted to their site's encoding: the bytes, then the declared charset.
#include "html/template_encoding.h"

#include "files/byte_checks.h"
#include "files/codepage.h"
#include "frame/characters.h"
#include "frame/tstring.h"

namespace n_html {

namespace {

const unsigned char k_bom[3] = {0xEF, 0xBB, 0xBF};

bool starts_with_bom(const unsigned char* bytes, std::uint32_t count) {
  return count >= 3 && bytes[0] == k_bom[0] && bytes[1] == k_bom[1] && bytes[2] == k_bom[2];
}

using n_character::begins_folded;

// The count bytes at p are word, letters' case aside.
bool is_word(const unsigned char* p, std::uint32_t count, const char* word) {
  return begins_folded(p, count, word) && word[count] == 0;
}

bool is_blank(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == '\f'; }
bool is_quote(unsigned char b) { return b == '"' || b == '\''; }
bool in_name(unsigned char b) {
  return n_character::is_ascii_alnum(static_cast<char>(b)) || b == '-' || b == '_' || b == '.' || b == ':';
}

// The names a charset declaration gives each encoding (the WHATWG labels, and a few more that authors write).
const char* const k_utf8_names[] = {"utf-8", "utf8", "unicode-1-1-utf-8"};
const char* const k_shift_jis_names[] = {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "ms932",
                                         "csshiftjis", "windows-31j", "cp932", "x-ms-cp932"};

template <std::size_t N>
bool names_one_of(const unsigned char* p, std::uint32_t count, const char* const (&names)[N]) {
  for (const char* name : names) {
    if (is_word(p, count, name)) return true;
  }
  return false;
}

void append(n_frame::t_array<unsigned char>& out, const void* bytes, std::uint32_t count) {
  out.insert(out.count(), static_cast<const unsigned char*>(bytes), count);  // a failure is thrown
}

// The charsets of the <meta> tags in bytes, each one that names the other
// encoding renamed; whether one was.
bool redeclare(n_frame::t_array<unsigned char>& bytes, n_files::e_book_encoding encoding) {
  bool utf8 = encoding == n_files::book_utf8;
  const char* name = utf8 ? "UTF-8" : "Shift_JIS";
  const unsigned char* in = bytes.buffer();
  std::uint32_t count = bytes.count();
  n_frame::t_array<unsigned char> out;
  std::uint32_t copied = 0;  // bytes of in that are in out
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!begins_folded(in + i, count - i, "<meta")) continue;
    std::uint32_t end = i + 5;
    while (end < count && in[end] != '>') ++end;
    for (std::uint32_t at = i + 5; at < end; ++at) {
      if (!begins_folded(in + at, end - at, "charset")) continue;
      std::uint32_t p = at + 7;
      while (p < end && is_blank(in[p])) ++p;
      if (p == end || in[p] != '=') continue;
      ++p;
      while (p < end && (is_blank(in[p]) || is_quote(in[p]))) ++p;
      std::uint32_t token = p;
      while (p < end && in_name(in[p])) ++p;
      bool other = utf8 ? names_one_of(in + token, p - token, k_shift_jis_names)
                        : names_one_of(in + token, p - token, k_utf8_names);
      if (!other) continue;
      append(out, in + copied, token - copied);
      append(out, name, static_cast<std::uint32_t>(n_character::text_len(name)));
      copied = p;
      at = p - 1;
    }
    i = end;
  }
  if (copied == 0) return false;
  append(out, in + copied, count - copied);
  bytes.assign(out.buffer(), out.count());  // a failure is thrown
  return true;
}

}  // namespace

e_template_bytes template_bytes(const unsigned char* bytes, std::uint32_t count) {
  if (starts_with_bom(bytes, count)) return e_template_bytes::utf8;
  n_files::t_utf8_check check;
  check.feed(bytes, count);
  if (!check.non_ascii()) return e_template_bytes::ascii;
  return check.valid() ? e_template_bytes::utf8 : e_template_bytes::shift_jis;
}

t_template_conversion convert_template(n_frame::t_array<unsigned char>& bytes, n_files::e_book_encoding encoding) {
  t_template_conversion result;
  e_template_bytes kind = template_bytes(bytes.buffer(), bytes.count());
  const char* in = reinterpret_cast<const char*>(bytes.buffer());
  std::uint32_t count = bytes.count();
  bool to_utf8 = encoding == n_files::book_utf8 && kind == e_template_bytes::shift_jis;
  bool to_cp932 = encoding == n_files::book_shift_jis && kind == e_template_bytes::utf8;
  n_frame::t_array<unsigned char> out;
  if (to_utf8) {
    // Piece by piece between zero bytes: the conversion gives a terminated text.
    n_character::t_string piece;
    for (std::uint32_t from = 0; from < count;) {
      std::uint32_t to = from;
      while (to < count && in[to] != 0) ++to;
      std::uint32_t bad = 0;
      if (n_files::plain_cp932_to_utf8_failed(piece, in + from, to - from, bad)) {
        result.failed = true;
        return result;
      }
      result.unreadable += bad;
      append(out, piece.text(), piece.length());
      if (to < count) append(out, in + to, 1);
      from = to + 1;
    }
  } else if (to_cp932) {
    std::uint32_t from = starts_with_bom(bytes.buffer(), count) ? 3 : 0;
    n_files::utf8_to_cp932_references(out, in + from, count - from);
  }
  if (to_utf8 || to_cp932) {
    bytes.assign(out.buffer(), out.count());  // a failure is thrown
    result.converted = true;
  }
  result.converted = redeclare(bytes, encoding) || result.converted;
  return result;
}

}  // namespace n_html
