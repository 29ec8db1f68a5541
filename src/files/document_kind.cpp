// What a document file is: its signatures and the UTF-8 check.
#include "files/document_kind.h"

#include "files/file.h"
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

std::uint32_t little_endian(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct t_signature {
  const char* bytes;
  std::uint32_t length;
  std::uint32_t at;
};

// Signatures that no text document starts with.
const t_signature k_signatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, 0},  // PNG
    {"\xFF\xD8\xFF", 3, 0},        // JPEG
    {"GIF87a", 6, 0},
    {"GIF89a", 6, 0},
    {"PK\x03\x04", 4, 0},  // ZIP, and the empty and spanned forms
    {"PK\x05\x06", 4, 0},
    {"PK\x07\x08", 4, 0},
    {"\x1F\x8B\x08", 3, 0},  // gzip
    {"%PDF-", 5, 0},
    {"\x7F" "ELF", 4, 0},
};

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

void t_document_sniffer::feed(const unsigned char* bytes, std::uint32_t count) {
  for (std::uint64_t i = m_size; i < k_head && i - m_size < count; ++i) m_head[i] = bytes[i - m_size];
  std::uint64_t end = m_size + count;
  // Bytes beyond the head arrive once the head, and so the offset, is known.
  if (end > k_head && m_head[0] == 'M' && m_head[1] == 'Z') {
    std::uint64_t at = pe_offset();
    for (std::uint64_t i = at < k_head ? k_head : at; i < at + 4; ++i) {
      if (i >= m_size && i < end) m_pe[i - at] = bytes[i - m_size];
    }
  }
  m_check.feed(bytes, count);
  m_size = end;
}

std::uint32_t t_document_sniffer::pe_offset() const { return little_endian(m_head + 0x3C); }

bool t_document_sniffer::starts_with(const char* signature, std::uint32_t length, std::uint32_t at) const {
  if (m_size < at + length) return false;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (m_head[at + i] != static_cast<unsigned char>(signature[i])) return false;
  }
  return true;
}

bool t_document_sniffer::foreign() const {
  for (const t_signature& s : k_signatures) {
    if (starts_with(s.bytes, s.length, s.at)) return true;
  }
  if (starts_with("RIFF", 4) && starts_with("WEBP", 4, 8)) return true;
  // "BM" and "MZ" also begin words: only the header that the rest confirms counts.
  if (starts_with("BM", 2) && m_size >= 6 && little_endian(m_head + 2) == m_size) return true;
  if (!starts_with("MZ", 2) || m_size < k_head) return false;
  std::uint64_t at = pe_offset();
  if (at + 4 > m_size) return false;
  const char* pe = "PE\0\0";
  for (std::uint64_t i = at; i < at + 4; ++i) {
    unsigned char b = i < k_head ? m_head[i] : m_pe[i - at];
    if (b != static_cast<unsigned char>(pe[i - at])) return false;
  }
  return true;
}

bool t_document_sniffer::settled() const {
  if (m_size < k_head) return false;
  if (starts_with("MZ", 2) && m_size < static_cast<std::uint64_t>(pe_offset()) + 4) return false;
  // A BMP header is confirmed by the size that the whole file has.
  if (starts_with("BM", 2)) return false;
  return starts_with("\xEF\xBB\xBF", 3) || m_check.invalid();
}

bool t_document_sniffer::utf8_book() const {
  return starts_with("\xEF\xBB\xBF", 3) || m_check.utf8_text();
}

namespace {

bool is_blank(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// "charset", blanks, "=", blanks and a quote, then "utf-8" or "utf8".
bool declares_utf8(const unsigned char* bytes, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!n_character::begins_folded(bytes + i, count - i, "charset")) continue;
    std::uint32_t at = i + 7;
    while (at < count && is_blank(bytes[at])) ++at;
    if (at == count || bytes[at] != '=') continue;
    ++at;
    while (at < count && (is_blank(bytes[at]) || bytes[at] == '"' || bytes[at] == '\'')) ++at;
    if (n_character::begins_folded(bytes + at, count - at, "utf-8") ||
        n_character::begins_folded(bytes + at, count - at, "utf8")) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool utf8_template(const unsigned char* bytes, std::uint32_t count) {
  t_utf8_check check;
  check.feed(bytes, count);
  return check.utf8_text() || declares_utf8(bytes, count);
}

bool sniff_document_failed(const char* name, t_document_sniffer& sniffer) {
  t_file file;
  if (file.open(name, t_file::open_read).kind != t_file::kind_file) return true;
  unsigned char block[16384];
  for (;;) {
    std::int64_t got = file.read(block, sizeof block);
    if (got < 0) return true;
    if (got == 0) return false;
    sniffer.feed(block, static_cast<std::uint32_t>(got));
    // A Shift_JIS book shows it early: the rest need not be read.
    if (sniffer.settled()) {
      sniffer.count_rest(file.state().size);
      return false;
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
