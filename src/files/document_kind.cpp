// What a document file is: its signatures, the template's charset, and the
// reading of a document file into the sniffer.
#include "files/document_kind.h"

#include "files/file.h"
#include "frame/characters.h"

namespace n_files {

namespace {

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not reach
// the sign bit of an int.
std::uint32_t little_endian(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The signature is sought in the sniffer's head, so at + length must not exceed k_head.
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


void t_document_sniffer::feed(const unsigned char* bytes, std::uint32_t count) {
  // Fills only what the head still lacks: with 60 bytes fed and 10 given, the first 4 go to places
  // 60 to 63.
  for (std::uint64_t i = m_size; i < k_head && i - m_size < count; ++i) m_head[i] = bytes[i - m_size];
  std::uint64_t end = m_size + count;
  // Bytes beyond the head arrive once the head, and so the offset, is known.
  if (end > k_head && m_head[0] == 'M' && m_head[1] == 'Z') {
    // Held in 64 bits so that at + 4 cannot wrap. The four bytes may straddle the head's end: at
    // offset 62, two are in m_head and the others go to m_pe[2] and m_pe[3].
    std::uint64_t at = pe_offset();
    for (std::uint64_t i = at < k_head ? k_head : at; i < at + 4; ++i) {
      if (i >= m_size && i < end) m_pe[i - at] = bytes[i - m_size];
    }
  }
  m_check.feed(bytes, count);
  // Moved on last, because the loops above use m_size as the file offset of bytes[0].
  m_size = end;
}

// Reads the last four bytes of the head (60 to 63), so it means something only once k_head bytes
// are fed.
std::uint32_t t_document_sniffer::pe_offset() const { return little_endian(m_head + 0x3C); }

bool t_document_sniffer::starts_with(const char* signature, std::uint32_t length, std::uint32_t at) const {
  // The head is zero-filled, so a short file must be refused by its size and not by comparing
  // bytes it never had.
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
  // Bytes 4 to 7 of a RIFF file hold its size and vary, so the two names are compared apart.
  if (starts_with("RIFF", 4) && starts_with("WEBP", 4, 8)) return true;
  // "BM" and "MZ" also begin words: only the header that the rest confirms counts.
  if (starts_with("BM", 2) && m_size >= 6 && little_endian(m_head + 2) == m_size) return true;
  if (!starts_with("MZ", 2) || m_size < k_head) return false;
  std::uint64_t at = pe_offset();
  if (at + 4 > m_size) return false;
  const char* pe = "PE\0\0";
  for (std::uint64_t i = at; i < at + 4; ++i) {
    // Mirrors feed: what lies within the head was never copied to m_pe.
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
  // A BOM decides alone, even if ill-formed bytes follow.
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
  // A template in plain ASCII, or one with ill-formed bytes, can count only by its declaration.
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


}  // namespace n_files
