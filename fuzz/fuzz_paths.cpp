// Arbitrary bytes through the path splitters, t_path and the code-page edge.
// The input is cut at its NUL bytes into texts; the first byte picks the
// splitter. Invariants: components cover the text in order with only
// separators between them and never hold a separating separator; a joined
// path composes to a text that joins back to itself; OS names that enter the
// system name the same file on their way out; display text is valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/codepage.h"
#include "files/path.h"
#include "frame/tstring.h"

namespace {

using n_character::t_string;
using n_files::t_path;
using n_files::t_splitter;

// Prints every byte of the text as \xNN, so control bytes and broken multi-byte sequences stay
// readable; a null text prints as empty brackets. The abort is what makes libFuzzer record the
// input as a crash.
[[noreturn]] void fail(const char* what, const char* text) {
  std::fprintf(stderr, "\n*** fuzz_paths: %s [", what);
  for (const char* p = text ? text : ""; *p; ++p) std::fprintf(stderr, "\\x%02X", static_cast<unsigned char>(*p));
  std::fprintf(stderr, "]\n");
  std::abort();
}

// Decodes each sequence instead of only matching its byte pattern, so that overlong forms,
// surrogates and codes above 0x10FFFF are refused too. E3 81 82 gives 3, then 0xC1, then 0x3042,
// which is not below lowest[2] = 0x800 and passes; C0 80 gives 0, below lowest[1] = 0x80, and is
// refused.
bool valid_utf8(const char* s, std::size_t n) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  static const std::uint32_t lowest[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < n;) {
    unsigned c = b[i];
    // The number of continuation bytes, which is also the index into lowest; 9 marks a byte that
    // cannot lead a sequence, such as a stray 0x80.
    std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // Refuses a sequence cut off by the end before its bytes are read: with n = 3, a three-byte
    // lead at i = 1 has 1 + 2 >= 3. For a single byte the added 1 keeps the test from firing.
    if (extra == 9 || i + extra >= n + (extra == 0)) return false;
    std::uint32_t code = extra ? c & (0x3Fu >> extra) : c;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      code = code << 6 | (b[i + k] & 0x3F);
    }
    if (code < lowest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Splits text and checks the pieces against the text itself.
void check_splitter(t_splitter& splitter, const char* text) {
  char separator = splitter.separator()[0];
  std::size_t size = std::strlen(text);
  std::uint32_t length = 0;
  // root() has to come first: it gives the splitter the text that next() then walks without being
  // passed it.
  const char* root = splitter.root(text, length);
  if (root && (root < text || root + length > text + size)) fail("root outside the text", text);
  const char* root_end = root ? root + length : text;
  const char* previous_end = nullptr;
  t_string piece;
  while (const char* component = splitter.next(length)) {
    if (component < text || component + length > text + size) fail("component outside the text", text);
    if (length == 0) fail("empty component", text);
    if (component < root_end) fail("component inside the root", text);
    if (previous_end) {
      if (component < previous_end) fail("components out of order", text);
      for (const char* p = previous_end; p < component; ++p) {
        if (*p != separator) fail("bytes lost between components", text);
      }
    }
    // scan_to_separator takes no length, so the component is copied out to end at its own NUL. A
    // plain byte search would not do: in CP932 the backslash value 0x5C can also be the second
    // byte of a two-byte character.
    piece.assign(component, length);
    if (n_files::scan_to_separator(piece.chars(), separator) != length) fail("separating separator in a component", text);
    previous_end = component + length;
  }
  if (previous_end) {
    for (const char* p = previous_end; *p; ++p) {
      if (*p != separator) fail("bytes lost after the last component", text);
    }
  }
}

void check_path(const t_path& path, const char* text) {
  if (path.component_count() < 1) fail("a path without components", text);
  char separator = path.separator()[0];
  std::uint32_t i = 0;
  for (auto* node = path.components().head(); node; node = node->next, ++i) {
    if (i == 0) continue;  // the root or the empty first component
    const char* value = node->value.chars();
    if (!value || !*value) fail("empty component in a path", text);
    if (!std::strcmp(value, ".") || !std::strcmp(value, "..")) fail("dot component kept", text);
    if (separator && n_files::scan_to_separator(value, separator) != node->value.length()) {
      fail("separating separator in a path component", text);
    }
  }
  // Kept as a copy because prefix_text is called again below with other counts; 0 asks for the
  // whole path.
  t_string whole(path.prefix_text(0));
  const char* folder = path.folder_text();
  // The strncmp must come first: equality over whole.length() bytes proves that folder is at least
  // that long, so folder + whole.length() can be read. For a whole of a/b the folder text has to
  // be a/b/.
  if (!folder || std::strncmp(folder, whole.text(), whole.length()) != 0 ||
      std::strcmp(folder + whole.length(), path.separator()) != 0) {
    fail("folder text is not the path text and a separator", text);
  }
  for (std::uint32_t n = 1; n <= path.component_count(); ++n) {
    const char* prefix = path.prefix_text(n);
    if (!prefix || std::strncmp(whole.text(), prefix, std::strlen(prefix)) != 0) {
      fail("prefix text is not a prefix", text);
    }
  }
  if (!n_character::text_same(path.prefix_text(path.component_count() + 5), whole.chars()) && whole.length()) {
    fail("prefix beyond the count is not the whole path", text);
  }
}

// Joined and composed once, a path joins back to the same text.
template <class SPLITTER>
void check_round_trip(const char* text) {
  // The reference is the composed text, not the input: check_path allows no dot components after
  // the first, so a/./b cannot come back as typed. Only the second join has to reproduce its
  // input.
  SPLITTER splitter;
  t_path path;
  path.join(text, &splitter);
  check_path(path, text);
  t_string composed(path.prefix_text(0));
  SPLITTER again_splitter;
  t_path again;
  again.join(composed.chars(), &again_splitter);
  check_path(again, text);
  if (again.component_count() != path.component_count()) fail("round trip changes the component count", text);
  if (!n_character::text_same(again.prefix_text(0), composed.chars()) && composed.length()) {
    fail("round trip changes the text", text);
  }
}

// Takes the same bytes in three roles: a CP932 path going out, an OS name coming in and text for
// display. A failed conversion is an accepted outcome for the first two, but not for display.
void check_code_page(const char* text, std::size_t size) {
  t_string os;
  if (!n_files::to_os_path_failed(os, text)) {
    if (!valid_utf8(os.chars(), os.length())) fail("OS path is not UTF-8", text);
    // A name that comes back from the OS must name the same file again.
    const char* p = os.chars();
    t_string part, name, out;
    while (*p) {
      // Names enter one at a time, so the path is cut at each slash. The byte search is enough, as
      // UTF-8 never uses 0x2F inside a multi-byte character; a doubled slash gives n = 0 and is
      // skipped.
      const char* end = std::strchr(p, '/');
      std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
      part.assign(p, static_cast<std::uint32_t>(n));
      if (n && !n_files::from_os_name_failed(name, part.chars())) {
        if (n_files::to_os_path_failed(out, name.chars()) || !out.equals(part.chars())) fail("entering name changes it", text);
      }
      p += n;
      if (*p) ++p;
    }
  }
  t_string name;
  if (!n_files::from_os_name_failed(name, text)) {
    t_string back;
    if (n_files::to_os_path_failed(back, name.chars()) || (size && !back.equals(text))) fail("OS name does not round trip", text);
    if (n_files::scan_to_separator(name.chars(), '\\') != name.length()) fail("entered name holds a separator", text);
  }
  t_string shown;
  if (n_files::to_display_utf8_failed(shown, text, static_cast<std::uint32_t>(size))) fail("display conversion failed", text);
  if (!valid_utf8(shown.chars(), shown.length())) fail("display text is not UTF-8", text);
  // One byte may grow to three at most: the half-width katakana 0xB1 becomes EF BD B1.
  if (shown.length() > 3 * size) fail("display text too long", text);
  bool ascii = true;
  for (std::size_t i = 0; i < size; ++i) ascii = ascii && static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii && size && !shown.equals(text)) fail("ASCII changed for display", text);
}

}  // namespace

// The low bits of the first byte steer the joining at the end: 1 picks the slash splitter, 2 adds
// components instead of joining, 4 joins with a null splitter, 8 drops the last component after
// each step. An empty input has no such byte and is left out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The texts are terminated copies: the string routines read texts up to their NUL.
  t_string bytes;
  char* copy = bytes.reserve(static_cast<std::uint32_t>(size) + 1, false);
  if (!copy) return 0;
  std::memcpy(copy, data, size);
  t_string texts[4];
  std::size_t count = 0, start = 1;
  for (std::size_t i = 1; i <= size && count < 4; ++i) {
    // The end of the input closes a text as a NUL does. For 01 'a' 00 'b' the texts are "a" (start
    // 1, i 2) and "b" (start 3, i 4); a lone first byte gives one empty text, and bytes after the
    // fourth text are ignored.
    if (i == size || data[i] == 0) {
      texts[count++].assign(copy + start, static_cast<std::uint32_t>(i - start));
      start = i + 1;
    }
  }
  bool slash = data[0] & 1;
  for (std::size_t k = 0; k < count; ++k) {
    const char* text = texts[k].text();
    n_files::t_backslash_splitter backslash;
    n_files::t_slash_splitter forward;
    check_splitter(backslash, text);
    check_splitter(forward, text);
    check_round_trip<n_files::t_backslash_splitter>(text);
    check_round_trip<n_files::t_slash_splitter>(text);
    check_code_page(text, std::strlen(text));
  }

  // Several texts joined in turn, as the converter builds its paths.
  t_path path;
  n_files::t_backslash_splitter backslash;
  n_files::t_slash_splitter forward;
  t_splitter* splitter = slash ? static_cast<t_splitter*>(&forward) : &backslash;
  for (std::size_t k = 0; k < count; ++k) {
    const char* text = texts[k].text();
    if (data[0] & 2) path.add_component(text);
    else path.join(text, (data[0] & 4) ? nullptr : splitter);
    if (data[0] & 8) path.drop_last();
    // Must hold even when drop_last has just run on a path with a single component.
    if (path.component_count() < 1) fail("a path without components", text);
    t_path copy(path);
    if (!n_character::text_same(copy.prefix_text(0), path.prefix_text(0)) && path.prefix_text(0)[0]) {
      fail("a copy composes differently", text);
    }
  }
  (void)path.folder_text();
  return 0;
}
