// Tests of what a document file is.
#include <gtest/gtest.h>

#include <string>

#include "files/byte_checks.h"
#include "files/document_kind.h"

using n_files::t_document_sniffer;

namespace {

// A u8 literal has type char8_t in C++20, which does not convert to std::string; the cast reads
// the same UTF-8 bytes as char.
std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Points into s without copying, so the result is valid only while s is alive and unchanged. A
// count must go with it, since the bytes may hold NULs.
const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The verdict on bytes given whole, and given in blocks of every size up to 70
// (so that the head, the PE offset and characters fall across blocks); the
// same when the blocks stop as soon as the verdict is settled.
void expect_verdict(const std::string& file, bool foreign, bool utf8) {
  for (std::size_t block = 0; block <= 70; ++block) {
    for (bool stop_early : {false, true}) {
      SCOPED_TRACE("block " + std::to_string(block) + (stop_early ? ", stopped once settled" : ""));
      t_document_sniffer sniffer;
      std::size_t step = block == 0 ? file.size() + 1 : block;
      for (std::size_t at = 0; at < file.size(); at += step) {
        std::size_t n = std::min(step, file.size() - at);
        sniffer.feed(bytes_of(file) + at, static_cast<std::uint32_t>(n));
        if (stop_early && sniffer.settled()) {
          sniffer.count_rest(file.size());
          break;
        }
      }
      EXPECT_EQ(sniffer.foreign(), foreign);
      EXPECT_EQ(sniffer.utf8_book(), utf8);
      EXPECT_EQ(sniffer.encoding(), utf8 ? n_files::book_utf8 : n_files::book_shift_jis);
    }
  }
}

// Lowest byte first, whatever the byte order of the host: 58 gives 3A 00 00 00, and 0x1000 gives
// 00 10 00 00.
std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// The declared size sits right after "BM" and is independent of the real one, so the two can
// disagree: bmp(1000, 58) declares 1000 in a file of 58 bytes. A size under 6 would cut the field
// itself.
std::string bmp(std::uint32_t declared, std::size_t size) {
  std::string s = "BM" + le32(declared);
  s.resize(size, '\0');
  return s;
}

// "MZ", the PE offset at 0x3C, and "PE\0\0" written at pe_at (none when beyond size).
std::string program(std::uint32_t offset, std::size_t pe_at, std::size_t size) {
  // Resized before the replacements, so that they overwrite filler in place and the file keeps its
  // size. With pe_at 0x100, a size of 0x104 just holds the four signature bytes; at 0x103 they are
  // not written and only filler stands there.
  std::string s = "MZ";
  s.resize(size, 'x');
  if (size >= 0x40) s.replace(0x3C, 4, le32(offset));
  if (pe_at + 4 <= size) s.replace(pe_at, 4, std::string("PE\0\0", 4));
  return s;
}

// The title is also a key: the signature test picks some rows by it.
struct l_file {
  const char* title;
  std::string bytes;
  bool foreign;
};

// A NUL that must be kept needs the length given, because a string built from a plain literal ends
// at its first NUL. "\x7F" stands apart from "ELF" since E would be read as another hex digit.
const l_file k_files[] = {
    {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
    {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF", true},
    {"GIF87a", "GIF87a\x01\x00", true},
    {"GIF89a", "GIF89a", true},
    {"WebP", "RIFF" + le32(100) + "WEBPVP8 ", true},
    {"ZIP", std::string("PK\x03\x04\x14\0", 6), true},
    {"empty ZIP", std::string("PK\x05\x06\0\0", 6), true},
    {"gzip", "\x1F\x8B\x08\x00", true},
    {"PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", true},
    {"ELF", "\x7F" "ELF\x02\x01\x01", true},
    {"BMP of its declared size", bmp(58, 58), true},
    {"PE with its header beyond the head", program(0x80, 0x80, 0x200), true},
    {"PE with its header inside the head", program(0x30, 0x30, 0x40), true},
    {"PE header at the very end", program(0x100, 0x100, 0x104), true},
    // Texts that begin like a signature.
    {"a text about a car", "BMW\n$name=x\n", false},
    {"BM with another size", bmp(1000, 58), false},
    {"BM too short for its size field", "BM\x05", false},
    {"MZ as a word", "MZ is a label\n", false},
    {"MZ whose PE offset lies beyond the file", program(0x1000, 0x1000, 0x200), false},
    {"MZ without PE at the offset", program(0x80, 0x90, 0x200), false},
    {"MZ with the header cut short", program(0x100, 0x100, 0x103), false},
    {"MZ with an offset near 4 GiB", program(0xFFFFFFFE, 0x200, 0x200), false},
    {"RIFF that is not WebP", "RIFF" + le32(100) + "WAVEfmt ", false},
    {"GIF without a version", "GIF is short\n", false},
    {"PK as initials", "PK\nt\n", false},
    {"%PDF without the dash", "%PDF\n", false},
    {"ELF as a word", "ELF\n", false},
    {"an empty file", "", false},
};

TEST(DocumentKind, SignaturesOfFilesThatAreNoBook) {
  for (const l_file& f : k_files) {
    SCOPED_TRACE(f.title);
    t_document_sniffer sniffer;
    sniffer.feed(bytes_of(f.bytes), static_cast<std::uint32_t>(f.bytes.size()));
    EXPECT_EQ(sniffer.foreign(), f.foreign);
  }
  // Fed in small blocks, so that the PE offset is learnt before its bytes arrive;
  // a text after the head that shows the encoding early changes no verdict.
  for (const l_file& f : k_files) {
    SCOPED_TRACE(std::string(f.title) + " and a Shift_JIS text after it");
    std::string longer = f.bytes.size() >= 64 ? f.bytes : f.bytes + std::string(64 - f.bytes.size(), 'x');
    longer += "\x83\x41" + std::string(200, 'y');
    t_document_sniffer whole;
    whole.feed(bytes_of(longer), static_cast<std::uint32_t>(longer.size()));
    expect_verdict(longer, whole.foreign(), whole.utf8_book());
  }
  for (const char* title : {"PE with its header beyond the head", "PE with its header inside the head",
                            "MZ without PE at the offset"}) {
    for (const l_file& f : k_files) {
      if (std::string(f.title) != title) continue;
      SCOPED_TRACE(f.title);
      expect_verdict(f.bytes, f.foreign, false);
    }
  }
}

struct l_text {
  const char* title;
  std::string bytes;
  bool utf8;
};

// A BOM decides for UTF-8 even when a broken byte follows. Without one, the text needs at least
// one multi-byte character and no ill-formed or unfinished sequence; pure ASCII therefore counts
// as Shift_JIS. The upper bound is tested from both sides: F4 8F BF BF is U+10FFFF, F4 90 80 80
// would be U+110000.
const l_text k_texts[] = {
    {"ASCII only", "$name=Aki\nHello.\n", false},
    {"ASCII with NUL bytes", std::string("a\0b\n", 4), false},
    {"UTF-8 Japanese", u8(u8"$name=アキ\nおはよう。\n"), true},
    {"UTF-8 with NUL bytes", u8(u8"森") + std::string("\0x", 2), true},
    {"UTF-8 of four bytes", u8(u8"t\U0001F600\n"), true},
    {"BOM and ASCII", "\xEF\xBB\xBFt\n", true},
    {"BOM alone", "\xEF\xBB\xBF", true},
    {"BOM and a broken byte", "\xEF\xBB\xBFt\xFF\n", true},
    {"BOM only begun", "\xEF\xBB", false},
    {"Shift_JIS Japanese", "\x83\x41\x83\x4C\n\x82\xA8\x82\xCD\x82\xE6\x82\xA4\n", false},
    {"Shift_JIS that is valid UTF-8 in part", u8(u8"森") + "\x95\x5C", false},
    {"UTF-8 cut at the end", u8(u8"森") + "\xE6\xA3", false},
    {"overlong form", "t\xC0\x80\n", false},
    {"overlong form of three bytes", "t\xE0\x80\xAF", false},
    {"surrogate", "t\xED\xA0\x80", false},
    {"beyond U+10FFFF", "t\xF4\x90\x80\x80", false},
    {"continuation byte alone", "t\x80", false},
    {"lead byte F5", "t\xF5\x80\x80\x80", false},
    {"highest character", "t\xF4\x8F\xBF\xBF", true},
};

TEST(DocumentKind, EncodingOfABook) {
  for (const l_text& t : k_texts) {
    SCOPED_TRACE(t.title);
    expect_verdict(t.bytes, false, t.utf8);
  }
}

TEST(DocumentKind, Utf8Steps) {
  // The length is how far to advance, also past a bad sequence. In E6 A3 x it is 2, so x is still
  // read as a character of its own; in ED A0 80 it is 1, as A0 cannot follow ED. Cut is set only
  // where the bytes end while more could still complete the character.
  struct {
    std::string bytes;
    std::uint32_t length;
    bool valid;
    bool cut;
  } cases[] = {
      {"a", 1, true, false},
      {u8(u8"é"), 2, true, false},
      {u8(u8"森"), 3, true, false},
      {u8(u8"\U0001F600"), 4, true, false},
      {"\xE6\xA3", 2, false, true},         // the first two bytes of 森
      {"\xF0\x9F\x98", 3, false, true},
      {"\xE6\xA3x", 2, false, false},       // the bad sequence ends before x
      {"\xC0\x80", 1, false, false},        // never a first byte
      {"\xE0\x80\x80", 1, false, false},    // overlong: the second byte is out of range
      {"\xED\xA0\x80", 1, false, false},    // surrogate
      {"\x80", 1, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    n_files::t_utf8_step step = n_files::utf8_step(bytes_of(c.bytes), static_cast<std::uint32_t>(c.bytes.size()));
    EXPECT_EQ(step.length, c.length);
    EXPECT_EQ(step.valid, c.valid);
    EXPECT_EQ(step.cut, c.cut);
  }
}

TEST(DocumentKind, TailOfACharacterCutShort) {
  // The tail counts the bytes at the end that begin a character but do not finish it. FF gives 0
  // because it can begin none, so no later byte would complete it.
  struct {
    std::string bytes;
    std::uint32_t tail;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {u8(u8"ab森"), 0},
      {u8(u8"ab") + "\xE6", 1},
      {u8(u8"ab") + "\xE6\xA3", 2},
      {"\xF0\x9F\x98", 3},
      {u8(u8"森") + "\x80", 0},  // a stray continuation byte begins nothing
      {"a\xFF", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(n_files::utf8_cut_tail(bytes_of(c.bytes), static_cast<std::uint32_t>(c.bytes.size())), c.tail);
  }
}

TEST(DocumentKind, WholeCp932Characters) {
  // Whether a byte leads or trails depends on those before it: in 95 95 95 the first two form a
  // pair and the third is a lead byte without its second, which leaves 2. The count, not the end
  // of the text, sets the limit, so the same text is tested whole and cut inside its pair.
  struct {
    const char* text;
    std::uint32_t count;
    std::uint32_t whole;
  } cases[] = {
      {"abc", 3, 3},
      {"a\x95\x5C", 3, 3},  // 表: its trail byte is a backslash
      {"a\x95\x5C", 2, 1},  // the lead byte alone is left out
      {"\x95\x95\x95", 3, 2},
      {"\xB1\xB1", 2, 2},   // half-width katakana are single bytes
      {"", 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(n_files::cp932_whole_length(c.text, c.count), c.whole);
  }
}

}  // namespace
