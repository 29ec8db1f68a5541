// CP932 and UTF-16 for the wide Win32 calls.
#include "frame/win32/wide.h"

#include <windows.h>

#include "frame/allocator.h"
#include "frame/user_area.h"

namespace n_frame {

namespace {

constexpr UINT k_cp932 = 932;

std::int32_t wide_length(const wchar_t* text, std::int32_t length) {
  if (length >= 0) return length;
  std::int32_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

// Converts length UTF-16 units into out, at most factor bytes each; flags
// and the default-character check are those of the code page.
bool narrow_failed(n_character::t_string& out, const wchar_t* text, std::int32_t length, UINT code_page, DWORD flags,
                   int factor) {
  length = wide_length(text, length);
  if (length == 0 || !text) {
    out.assign("");
    return !out.chars();
  }
  if (length > (INT32_MAX - 1) / factor) {
    out.reserve(0, false);
    return true;
  }
  char* at = out.reserve(static_cast<std::uint32_t>(length) * factor + 1, false);
  if (!at) return true;
  BOOL defaulted = FALSE;
  // The UTF-8 code page takes no default-character flag.
  int n = WideCharToMultiByte(code_page, flags, text, length, at, static_cast<int>(out.buffer_size() - 1), nullptr,
                              code_page == CP_UTF8 ? nullptr : &defaulted);
  if (n <= 0 || defaulted) {
    out.reserve(0, false);
    return true;
  }
  at[n] = 0;
  return false;
}

}  // namespace

t_wide::~t_wide() { drop(); }

void t_wide::drop() {
  n_memory::t_allocator::release(m_chars);
  m_chars = nullptr;
  m_room = 0;
}

std::uint32_t t_wide::length() const {
  std::uint32_t n = 0;
  if (m_chars) {
    while (m_chars[n]) ++n;
  }
  return n;
}

wchar_t* t_wide::reserve(std::uint32_t count) {
  drop();
  if (count >= (UINT32_MAX / sizeof(wchar_t)) - 1) return nullptr;
  m_chars = static_cast<wchar_t*>(n_memory::t_allocator::allocate((count + 1) * sizeof(wchar_t)));
  if (m_chars) m_room = count;
  return m_chars;
}

bool t_wide::append_failed(const wchar_t* text) {
  std::uint32_t had = length();
  std::uint32_t more = 0;
  while (text && text[more]) ++more;
  if (had + more <= m_room && m_chars) {
    n_memory::memory_copy(m_chars + had, text, more * sizeof(wchar_t));
    m_chars[had + more] = 0;
    return false;
  }
  if (static_cast<std::uint64_t>(had) + more >= (UINT32_MAX / sizeof(wchar_t)) - 1) return true;
  auto* fresh = static_cast<wchar_t*>(n_memory::t_allocator::allocate((had + more + 1) * sizeof(wchar_t)));
  if (!fresh) return true;
  if (had) n_memory::memory_copy(fresh, m_chars, had * sizeof(wchar_t));
  if (more) n_memory::memory_copy(fresh + had, text, more * sizeof(wchar_t));
  drop();
  m_chars = fresh;
  m_room = had + more;
  return false;
}

bool t_wide::assign_failed(const char* cp932) {
  return assign_failed(cp932, cp932 ? static_cast<std::uint32_t>(n_character::text_len(cp932)) : 0);
}

bool t_wide::assign_failed(const char* cp932, std::uint32_t length) {
  drop();
  if (length > INT32_MAX) return true;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(cp932[i]) == 0x80) return true;
  }
  // One UTF-16 unit per byte at most: CP932 has no character beyond the
  // BMP, and a code that stands for one takes two bytes for its two units.
  if (convert_failed(k_cp932, cp932, length)) return true;
  std::int32_t units =
      restore_user_units(m_chars, static_cast<std::int32_t>(t_wide::length()), static_cast<std::int32_t>(m_room));
  if (units < 0) {
    drop();
    return true;
  }
  m_chars[units] = 0;
  return false;
}

bool t_wide::assign_utf8_failed(const char* utf8) {
  drop();
  std::uint64_t length = utf8 ? n_character::text_len(utf8) : 0;
  if (length > INT32_MAX) return true;
  // No more UTF-16 units than bytes.
  return convert_failed(CP_UTF8, utf8, static_cast<std::uint32_t>(length));
}

bool t_wide::convert_failed(unsigned code_page, const char* bytes, std::uint32_t length) {
  if (!reserve(length)) return true;
  if (length == 0) return false;
  int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), m_chars,
                              static_cast<int>(m_room));
  if (n <= 0) {
    drop();
    return true;
  }
  m_chars[n] = 0;
  return false;
}

std::int32_t restore_user_units(wchar_t* units, std::int32_t count, std::int32_t room) {
  const t_user_area* area = current_user_area();
  if (!area || area->empty()) return count;
  std::int32_t pairs = 0;
  bool any = false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t meaning = units[i] >= k_user_first ? area->meaning(units[i] - k_user_first) : 0;
    if (meaning) any = true;
    if (meaning >= 0x10000) ++pairs;
  }
  if (!any) return count;
  if (count + pairs > room) return -1;
  // From the end, so that a pair moves only what follows it.
  for (std::int32_t from = count - 1, to = count + pairs - 1; from >= 0; --from) {
    std::uint32_t meaning = units[from] >= k_user_first ? area->meaning(units[from] - k_user_first) : 0;
    if (meaning >= 0x10000) {
      units[to--] = static_cast<wchar_t>(0xDC00 + ((meaning - 0x10000) & 0x3FF));
      units[to--] = static_cast<wchar_t>(0xD800 + ((meaning - 0x10000) >> 10));
    } else {
      units[to--] = meaning ? static_cast<wchar_t>(meaning) : units[from];
    }
  }
  return count + pairs;
}

bool from_wide_failed(n_character::t_string& out, const wchar_t* text, std::int32_t length) {
  length = wide_length(text, length);
  // At most two bytes per UTF-16 unit.
  if (narrow_failed(out, text, length, k_cp932, WC_NO_BEST_FIT_CHARS, 2)) return true;
  // Exact means the way back gives the same characters.
  t_wide back;
  bool same = !back.assign_failed(out.chars()) && back.length() == static_cast<std::uint32_t>(length);
  for (std::int32_t i = 0; same && i < length; ++i) same = back.chars()[i] == text[i];
  if (!same) out.reserve(0, false);
  return !same;
}

bool from_wide_utf8_failed(n_character::t_string& out, const wchar_t* text, std::int32_t length) {
  // At most three bytes per UTF-16 unit (a pair of surrogates gives four).
  return narrow_failed(out, text, length, CP_UTF8, WC_ERR_INVALID_CHARS, 3);
}

}  // namespace n_frame
