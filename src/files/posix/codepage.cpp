// The CP932 edge on POSIX: iconv between CP932 and UTF-8.
#include "files/codepage.h"

#include <errno.h>
#include <cstring>
#include <iconv.h>

#include "files/path.h"
#include "frame/characters.h"
#include "frame/user_area.h"

namespace n_files {

namespace {

// One descriptor per direction, opened on first use and kept for the process.
class t_converters {
 public:
  ~t_converters() {
    if (m_to_utf8 != k_none) iconv_close(m_to_utf8);
    if (m_to_cp932 != k_none) iconv_close(m_to_cp932);
  }
  iconv_t to_utf8() { return get(m_to_utf8, "UTF-8", "CP932"); }
  iconv_t to_cp932() { return get(m_to_cp932, "CP932", "UTF-8"); }

  static inline const iconv_t k_none = reinterpret_cast<iconv_t>(-1);

 private:
  static iconv_t get(iconv_t& slot, const char* to, const char* from) {
    // A failed iconv_open leaves the slot at k_none, so the next call tries again.
    if (slot == k_none) slot = iconv_open(to, from);
    // The descriptor is shared by successive conversions; one that stopped at an error must not
    // leave its state to the next.
    if (slot != k_none) iconv(slot, nullptr, nullptr, nullptr, nullptr);  // initial state
    return slot;
  }
  iconv_t m_to_utf8 = k_none;
  iconv_t m_to_cp932 = k_none;
};

t_converters& converters() {
  static t_converters instance;
  return instance;
}

// Room for count input bytes at factor output bytes each, plus the terminator.
char* make_room(n_character::t_string& out, std::uint64_t count, std::uint64_t factor) {
  // Counted in 64 bits, because 32 would wrap: 1431655765 bytes at factor 3 need 4294967296, which
  // is refused instead of becoming 0.
  std::uint64_t need = count * factor + 1;
  if (need > UINT32_MAX) return nullptr;
  return out.reserve(static_cast<std::uint32_t>(need), false);
}

// Converts exactly length bytes; true when any of them cannot be converted.
bool convert_all_failed(iconv_t cd, const char* in, std::size_t length, char*& at, std::size_t& room) {
  char* input = const_cast<char*>(in);
  std::size_t left = length;
  while (left > 0) {
    if (iconv(cd, &input, &left, &at, &room) == static_cast<std::size_t>(-1)) return true;
  }
  return false;
}

}  // namespace

bool to_os_path_failed(n_character::t_string& out, const char* cp932) {
  iconv_t cd = converters().to_utf8();
  std::uint64_t length = n_character::text_len(cp932);
  char* at = cd == t_converters::k_none || !cp932 ? nullptr : make_room(out, length, 3);
  if (!at) {
    out.reserve(0, false);
    return true;
  }
  std::size_t room = out.buffer_size() - 1;
  const char* segment = cp932;
  for (;;) {
    std::uint32_t n = scan_to_separator(segment, '\\');
    if (convert_all_failed(cd, segment, n, at, room)) {
      out.reserve(0, false);
      return true;
    }
    if (!segment[n]) break;
    *at++ = '/';
    --room;
    segment += n + 1;
  }
  *at = 0;
  // A code that stands for another character of the book names that character.
  return n_frame::restore_user_utf8_failed(out);
}

namespace {

// Accepts only text that survives the way to CP932 and back; with name set, it also refuses a
// separating backslash.
bool from_os_failed(n_character::t_string& out, const char* utf8, bool name) {
  iconv_t cd = converters().to_cp932();
  std::uint64_t length = n_character::text_len(utf8);
  // One output byte per input byte is enough, as no character is longer in CP932 than in UTF-8.
  char* at = cd == t_converters::k_none || !utf8 ? nullptr : make_room(out, length, 1);
  std::size_t room = at ? out.buffer_size() - 1 : 0;
  bool failed = !at || convert_all_failed(cd, utf8, length, at, room);
  if (!failed) {
    *at = 0;
    // A backslash is an ordinary character in a POSIX name, but to_os_path_failed would turn it
    // into "/". For "a\b" the scan gives 1 against a length of 3, so the name is refused.
    failed = name && scan_to_separator(out.chars(), '\\') != out.length();
  }
  if (!failed) {
    // The text must come back unchanged, or it would name another file.
    n_character::t_string back;
    failed = to_display_utf8_failed(back, out.chars()) ||
             !(length == 0 ? back.length() == 0 : back.equals(utf8));
  }
  if (failed) out.reserve(0, false);
  return failed;
}

}  // namespace

bool from_os_name_failed(n_character::t_string& out, const char* utf8) { return from_os_failed(out, utf8, true); }

bool from_os_text_failed(n_character::t_string& out, const char* utf8) { return from_os_failed(out, utf8, false); }

bool from_os_path_failed(n_character::t_string& out, const char* utf8) { return from_os_name_failed(out, utf8); }

bool plain_cp932_to_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length,
                                std::uint32_t& bad) {
  bad = 0;
  iconv_t cd = converters().to_utf8();
  if (!cp932) length = 0;
  char* at = make_room(out, length, 3);
  if (!at) return true;
  std::size_t room = out.buffer_size() - 1;
  char* input = const_cast<char*>(cp932);
  std::size_t left = length;
  while (left > 0) {
    unsigned char b = static_cast<unsigned char>(input[0]);
    if (cd == t_converters::k_none && b < 0x80) {
      // Without a converter only ASCII can be shown as it is.
      *at++ = static_cast<char>(b);
      --room;
      ++input;
      --left;
      continue;
    }
    if (cd != t_converters::k_none) {
      if (iconv(cd, &input, &left, &at, &room) != static_cast<std::size_t>(-1)) break;
      if (errno != EILSEQ && errno != EINVAL) {
        out.reserve(0, false);
        return true;
      }
    }
    std::size_t skip = n_character::cp932_width(input, left);
    ++bad;
    *at++ = '\xEF';
    *at++ = '\xBF';
    *at++ = '\xBD';
    room -= 3;
    input += skip;
    left -= skip;
    if (cd != t_converters::k_none) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  *at = 0;
  return false;
}

namespace {

// Converts length bytes of valid UTF-8 at in with cd; true when some byte has no
// form there. The result is left in scratch.
bool convert_valid_failed(iconv_t cd, const char* in, std::size_t length, std::uint64_t factor,
                          n_character::t_string& scratch, std::size_t& made) {
  char* at = cd == t_converters::k_none ? nullptr : make_room(scratch, length, factor);
  if (!at) return true;
  std::size_t room = scratch.buffer_size() - 1;
  if (convert_all_failed(cd, in, length, at, room)) return true;
  made = static_cast<std::size_t>(at - scratch.chars());
  return false;
}

}  // namespace

bool cp932_form_failed(n_character::t_string& form, std::uint32_t& form_length, const char* utf8, std::uint32_t length) {
  n_character::t_string back;
  std::size_t made = 0, back_length = 0;
  if (convert_valid_failed(converters().to_cp932(), utf8, length, 1, form, made)) return true;
  if (convert_valid_failed(converters().to_utf8(), form.chars(), made, 3, back, back_length)) return true;
  form_length = static_cast<std::uint32_t>(made);
  // Compared by length and bytes, not as terminated text. form_length is already set when this
  // comparison fails, so the return value alone tells whether form can be used.
  return back_length != length || std::memcmp(back.chars(), utf8, length) != 0;
}

}  // namespace n_files
