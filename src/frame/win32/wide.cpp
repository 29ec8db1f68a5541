#include "frame/win32/wide.h"

#include <windows.h>

#include "frame/allocator.h"

namespace n_frame {

namespace {

constexpr UINT k_cp932 = 932;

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

bool t_wide::append(const wchar_t* text) {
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

bool t_wide::assign(const char* cp932) {
  return assign(cp932, cp932 ? static_cast<std::uint32_t>(n_character::text_len(cp932)) : 0);
}

bool t_wide::assign(const char* cp932, std::uint32_t length) {
  drop();
  if (length > INT32_MAX) return true;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(cp932[i]) == 0x80) return true;
  }
  // One UTF-16 unit per byte at most: CP932 has no character beyond the BMP.
  if (!reserve(length)) return true;
  if (length == 0) return false;
  int n = MultiByteToWideChar(k_cp932, MB_ERR_INVALID_CHARS, cp932, static_cast<int>(length), m_chars,
                              static_cast<int>(m_room));
  if (n <= 0) {
    drop();
    return true;
  }
  m_chars[n] = 0;
  return false;
}

bool from_wide(n_character::t_string& out, const wchar_t* text, std::int32_t length) {
  if (length < 0) {
    length = 0;
    while (text && text[length]) ++length;
  }
  if (length == 0 || !text) {
    out.assign("");
    return !out.chars();
  }
  // At most two bytes per UTF-16 unit.
  if (length > (INT32_MAX - 1) / 2) {
    out.reserve(0, false);
    return true;
  }
  char* at = out.reserve(static_cast<std::uint32_t>(length) * 2 + 1, false);
  if (!at) return true;
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(k_cp932, WC_NO_BEST_FIT_CHARS, text, length, at,
                              static_cast<int>(out.buffer_size() - 1), nullptr, &defaulted);
  if (n <= 0 || defaulted) {
    out.reserve(0, false);
    return true;
  }
  at[n] = 0;
  return false;
}

}  // namespace n_frame
