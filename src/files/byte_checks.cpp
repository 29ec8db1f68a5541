// The checks on bytes alone: the UTF-8 decoder, the UTF-8 check over blocks,
// the whole CP932 characters of a cut.
#include "files/byte_checks.h"

#include "frame/characters.h"

namespace n_files {

namespace {

// Takes a first byte; whether a character starts with it.
bool starts_utf8(t_utf8_state& state, unsigned char b) {
  state.low = 0x80;
  state.high = 0xBF;
  if (b < 0x80) {
    state.need = 0;
  } else if (b >= 0xC2 && b <= 0xDF) {
    state.need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    state.need = 2;
    if (b == 0xE0) state.low = 0xA0;
    if (b == 0xED) state.high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    state.need = 3;
    if (b == 0xF0) state.low = 0x90;
    if (b == 0xF4) state.high = 0x8F;
  } else {
    state.need = 0;
    return false;
  }
  return true;
}

// Takes a continuation byte; whether it can stand there.
bool continues_utf8(t_utf8_state& state, unsigned char b) {
  if (b < state.low || b > state.high) {
    state.need = 0;
    return false;
  }
  --state.need;
  state.low = 0x80;
  state.high = 0xBF;
  return true;
}

}  // namespace

t_utf8_step utf8_step(const unsigned char* p, std::uint32_t left) {
  t_utf8_state state;
  if (!starts_utf8(state, p[0])) return {1, false, false};
  std::uint32_t i = 1;
  while (state.need > 0) {
    if (i == left) return {left, false, true};
    if (!continues_utf8(state, p[i])) return {i, false, false};
    ++i;
  }
  return {i, true, false};
}

std::uint32_t utf8_cut_tail(const unsigned char* bytes, std::uint32_t count) {
  for (std::uint32_t back = 1; back <= 3 && back <= count; ++back) {
    unsigned char b = bytes[count - back];
    if (b < 0x80 || b >= 0xC0) {
      t_utf8_step step = utf8_step(bytes + count - back, back);
      return step.cut ? back : 0;
    }
  }
  return 0;
}

void t_utf8_check::feed(const unsigned char* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count && !m_bad; ++i) {
    unsigned char b = bytes[i];
    if (m_state.need == 0) {
      if (b < 0x80) continue;
      m_non_ascii = true;
      m_bad = !starts_utf8(m_state, b);
    } else {
      m_bad = !continues_utf8(m_state, b);
    }
  }
}

std::uint32_t cp932_whole_length(const char* text, std::uint32_t count) {
  std::uint32_t i = 0;
  while (i < count) {
    std::uint32_t width = n_character::is_cp932_lead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + width > count) break;
    i += width;
  }
  return i;
}

}  // namespace n_files
