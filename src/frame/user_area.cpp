// The user-defined area of CP932 and the character each of its codes stands for.
#include "frame/user_area.h"

#include "frame/characters.h"

namespace n_frame {

namespace {

t_user_area* g_current_user_area = nullptr;

constexpr unsigned char k_first_lead = 0xF0;
constexpr unsigned char k_last_lead = 0xF9;
constexpr std::uint32_t k_codes_per_lead = 188;  // trails 0x40-0x7E and 0x80-0xFC

std::uint32_t slot_of(std::uint32_t code_point, std::uint32_t slots) {
  return (code_point * 2654435761u) >> 20 & (slots - 1);
}

// The code point of the area's UTF-8 sequence at p (three bytes that are
// there), or 0 when it is none of the area's characters.
std::uint32_t area_character(const unsigned char* p) {
  if (p[0] != 0xEE || p[1] < 0x80 || p[1] > 0x9D || (p[2] & 0xC0) != 0x80) return 0;
  std::uint32_t c = 0xE000u | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
  return c < k_user_first + k_user_codes ? c : 0;
}

}  // namespace

std::uint32_t user_code_index(unsigned char lead, unsigned char trail) {
  if (lead < k_first_lead || lead > k_last_lead || !n_character::is_cp932_trail(trail)) {
    return k_no_user_code;
  }
  return (lead - k_first_lead) * k_codes_per_lead + (trail < 0x80 ? trail - 0x40u : trail - 0x41u);
}

void user_code_bytes(std::uint32_t index, unsigned char (&bytes)[2]) {
  std::uint32_t trail = index % k_codes_per_lead;
  bytes[0] = static_cast<unsigned char>(k_first_lead + index / k_codes_per_lead);
  bytes[1] = static_cast<unsigned char>(trail < 0x3F ? 0x40 + trail : 0x41 + trail);
}

void t_user_area::clear() {
  for (std::uint32_t& m : m_meaning) m = 0;
  for (std::uint16_t& s : m_slots) s = 0;
  m_taken = 0;
  m_next = k_user_codes;
}

std::uint32_t t_user_area::code_for(std::uint32_t code_point) {
  std::uint32_t slot = slot_of(code_point, k_slots);
  for (; m_slots[slot] != 0; slot = (slot + 1) & (k_slots - 1)) {
    std::uint32_t index = m_slots[slot] - 1u;
    if (m_meaning[index] == code_point) return index;
  }
  while (m_next > 0 && m_meaning[m_next - 1] != 0) --m_next;
  if (m_next == 0) return k_no_user_code;
  std::uint32_t index = --m_next;
  m_meaning[index] = code_point;
  m_slots[slot] = static_cast<std::uint16_t>(index + 1);
  ++m_taken;
  return index;
}

std::uint32_t t_user_area::own_code(std::uint32_t index) {
  if (index >= k_user_codes) return k_no_user_code;
  if (m_meaning[index] == 0) m_meaning[index] = k_own;
  return m_meaning[index] == k_own ? index : code_for(k_user_first + index);
}

t_user_area* current_user_area() { return g_current_user_area; }

void set_current_user_area(t_user_area* area) { g_current_user_area = area; }

std::uint32_t put_utf8(char* out, std::uint32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

bool restore_user_utf8_failed(n_character::t_string& text) {
  const t_user_area* area = current_user_area();
  if (!area || area->empty() || !text.chars()) return false;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.chars());
  std::uint32_t length = text.length();
  // Most texts hold none: the room for them is counted only once one is seen.
  std::uint64_t size = 0;
  bool any = false;
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint32_t c = i + 2 < length ? area_character(in + i) : 0;
    std::uint32_t meaning = c ? area->meaning(c - k_user_first) : 0;
    if (!meaning) {
      ++size;
      continue;
    }
    char bytes[4];
    size += put_utf8(bytes, meaning);
    i += 2;
    any = true;
  }
  if (!any) return false;
  n_character::t_string restored;
  char* out = size + 1 > UINT32_MAX ? nullptr : restored.reserve(static_cast<std::uint32_t>(size + 1), false);
  if (!out) {
    text.reserve(0, false);
    return true;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint32_t c = i + 2 < length ? area_character(in + i) : 0;
    std::uint32_t meaning = c ? area->meaning(c - k_user_first) : 0;
    if (!meaning) {
      *out++ = static_cast<char>(in[i]);
      continue;
    }
    out += put_utf8(out, meaning);
    i += 2;
  }
  *out = 0;
  text.assign(restored.chars());
  if (text.length() != size) {
    text.reserve(0, false);
    return true;
  }
  return false;
}

}  // namespace n_frame
