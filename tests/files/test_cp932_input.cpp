// Tests of the CP932 input stage of a UTF-8 book.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/codepage.h"
#include "files/cp932_input.h"
#include "frame/text_stream.h"

using n_files::fault_invalid;
using n_files::fault_no_free_code;

namespace {

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Bytes in memory, given at most block at a time.
class t_bytes_input : public n_frame::t_input {
 public:
  explicit t_bytes_input(std::string bytes, std::uint32_t block = 1) : m_bytes(std::move(bytes)), m_block(block) {}
  std::int32_t read(void* buffer, std::uint32_t count) override {
    std::size_t left = m_bytes.size() - m_at;
    if (count == 0) return left > 0 ? -1 : 0;
    std::size_t n = std::min<std::size_t>({count, left, m_block});
    m_bytes.copy(static_cast<char*>(buffer), n, m_at);
    m_at += n;
    return static_cast<std::int32_t>(n);
  }
  // The stage reads its source by parts: up to block bytes at a time.
  std::int32_t read_part(void* buffer, std::uint32_t count) override { return count == 0 ? 0 : read(buffer, count); }

 private:
  std::string m_bytes;
  std::size_t m_at = 0;
  std::uint32_t m_block;
};

struct l_line {
  std::string text;
  std::uint32_t faults;
};

// The lines as the reader takes them: read_line, the rest of a line at the
// limit, then the faults of that line.
std::vector<l_line> read_lines(const std::string& utf8, std::uint32_t block) {
  t_bytes_input source(utf8, block);
  n_files::t_cp932_input input;
  input.attach(&source);
  std::vector<l_line> lines;
  char buffer[n_frame::line_capacity];
  for (std::uint32_t n = 1;; ++n) {
    std::uint32_t got = n_frame::read_line(&input, &input.last_byte(), buffer);
    if (got == 0) break;
    if (got == n_frame::line_capacity) n_frame::dropped_line_rest(&input, &input.last_byte());
    lines.push_back({buffer, input.take_faults(n)});
  }
  return lines;
}

std::string repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

struct l_document {
  const char* title;
  std::string utf8;
  std::vector<l_line> lines;
};

const l_document k_documents[] = {
    {"BOM dropped", "\xEF\xBB\xBF#note\nt\n", {{"#note", 0}, {"t", 0}}},
    {"BOM before a signal", "\xEF\xBB\xBF$name=x", {{"$name=x", 0}}},
    {"BOM alone", "\xEF\xBB\xBF", {}},
    // Codes of the user-defined area are given from its top, 0xF9FC.
    {"BOM later is a character without a CP932 form", "a\n\xEF\xBB\xBF" "b", {{"a", 0}, {"\xF9\xFC" "b", 0}}},
    {"Japanese", u8(u8"森の小道\n表紙"), {{"森の小道", 0}, {"表紙", 0}}},
    {"CR LF", u8(u8"あ\r\nい\r\n\r\nう"), {{"あ", 0}, {"い", 0}, {"", 0}, {"う", 0}}},
    {"CR only", u8(u8"あ\rい\r\rう\r"), {{"あ", 0}, {"い", 0}, {"", 0}, {"う", 0}}},
    {"LF CR is two breaks", "a\n\rb", {{"a", 0}, {"", 0}, {"b", 0}}},
    {"NUL ends a line", std::string("a\0b\0\nc", 6), {{"a", 0}, {"b", 0}, {"", 0}, {"c", 0}}},
    {"faults of their own lines",
     u8(u8"ok\n\U0001F600 and ©\r\n") + "bad\xFF\r\n" + u8(u8"©") + "\xE6\xA3",
     {{"ok", 0}, {"\xF9\xFC and \xF9\xFB", 0}, {"bad〓", fault_invalid}, {"\xF9\xFB〓", fault_invalid}}},
    {"a character cut by the line break", "\xE6\xA3\nx", {{"〓", fault_invalid}, {"x", 0}}},
    {"a fault beyond the limit of the line", repeat("a", 3000) + "\xFF\nb", {{repeat("a", 2047), fault_invalid}, {"b", 0}}},
    // 森 is 3 bytes of UTF-8 and 2 of CP932: the line crosses the stage's
    // blocks inside characters and the reader's limit after a lead byte.
    {"a long line of Japanese", repeat(u8(u8"森"), 3000) + "\nz",
     {{repeat("森", 1023) + "\x90", 0}, {"z", 0}}},
};

TEST(Cp932Input, LinesKeepTheirBreaksAndTheirFaults) {
  for (std::uint32_t block : {1u, 2u, 5u, 4095u, 100000u}) {
    for (const l_document& d : k_documents) {
      SCOPED_TRACE(std::string(d.title) + ", source read " + std::to_string(block) + " bytes at a time");
      std::vector<l_line> lines = read_lines(d.utf8, block);
      ASSERT_EQ(lines.size(), d.lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_TRUE(lines[i].text == d.lines[i].text) << lines[i].text.size() << " bytes";
        EXPECT_EQ(lines[i].faults, d.lines[i].faults);
      }
    }
  }
}

TEST(Cp932Input, GivesTheWholeCp932FormInAnyBlocks) {
  std::string utf8 = "\xEF\xBB\xBF" + repeat(u8(u8"表紙ソ、ｱ\r\n"), 700) + std::string("\0end", 4);
  std::string expected = repeat("表紙ソ、ｱ\r\n", 700) + std::string("\0end", 4);
  for (std::uint32_t block : {1u, 7u, 4096u, 100000u}) {
    SCOPED_TRACE(block);
    t_bytes_input source(utf8, block);
    n_files::t_cp932_input input;
    input.attach(&source);
    std::string got;
    char buffer[301];
    for (;;) {
      EXPECT_EQ(input.read(buffer, 0), input.read(buffer, 0)) << "asking for the room takes nothing";
      std::int32_t n = input.read(buffer, block < 301 ? block : 301);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(input.read(buffer, 0), 0);
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(input.take_faults(1), 0u);
  }
}

// Each fault of a line with its column in characters (from 0), however the
// line's conversion is cut into parts: the BOM is no character, an
// ill-formed run is one fault of each of its sequences.
TEST(Cp932Input, FaultsNameTheirColumns) {
  struct l_fault {
    std::uint32_t line, column, span, kind, count;
    bool operator==(const l_fault&) const = default;
  };
  struct {
    const char* title;
    std::string utf8;
    std::vector<l_fault> faults;
  } cases[] = {
      {"after a BOM", "\xEF\xBB\xBF" + u8(u8"森\U0001F600") + "\xFF\n\xFF" + u8(u8"©"),
       {{1, 2, 1, fault_invalid, 1}, {2, 0, 1, fault_invalid, 1}}},
      {"a run and a lone byte", "ab\xED\xA0\x80" "c\xC0",
       {{1, 2, 3, fault_invalid, 3}, {1, 6, 1, fault_invalid, 1}}},
      // Converted in parts of 4096 bytes: the characters before count on.
      {"far into a long line", repeat(u8(u8"森"), 2000) + u8(u8"\U0001F600") + "x\xFF",
       {{1, 2002, 1, fault_invalid, 1}}},
  };
  for (const auto& c : cases) {
    for (std::uint32_t block : {1u, 3u, 100000u}) {
      SCOPED_TRACE(std::string(c.title) + ", blocks of " + std::to_string(block));
      t_bytes_input source(c.utf8, block);
      n_files::t_cp932_input input;
      input.attach(&source);
      std::vector<l_fault> got;
      char buffer[n_frame::line_capacity];
      n_frame::t_array<n_files::t_char_fault> details;
      for (std::uint32_t n = 1; n_frame::read_line(&input, &input.last_byte(), buffer) != 0; ++n) {
        n_frame::dropped_line_rest(&input, &input.last_byte());
        input.take_faults(n, &details);
        for (std::uint32_t i = 0; i < details.count(); ++i) {
          got.push_back({n, details[i].column, details[i].span, details[i].kind, details[i].count});
        }
      }
      EXPECT_TRUE(got == c.faults) << got.size() << " faults";
    }
  }
}

// Faults stay until the reader asks for their line; asking for a later line
// drops those of earlier lines.
TEST(Cp932Input, FaultsAreTakenByLineNumber) {
  t_bytes_input source("\xFE\nok\n\xFF\n\xFE");
  n_files::t_cp932_input input;
  input.attach(&source);
  char buffer[64];
  while (input.read(buffer, sizeof buffer) > 0) {
  }
  EXPECT_EQ(input.take_faults(2), 0u);
  EXPECT_EQ(input.take_faults(1), 0u) << "dropped when line 2 was asked for";
  EXPECT_EQ(input.take_faults(3), fault_invalid);
  EXPECT_EQ(input.take_faults(3), 0u) << "taken once";
  EXPECT_EQ(input.take_faults(4), fault_invalid);
}

std::string utf8_of(std::uint32_t c) {
  char bytes[4];
  return std::string(bytes, n_frame::put_utf8(bytes, c));
}

// Each character without a CP932 form of its own gets one code of the
// user-defined area for the whole document, from the top down; the area's own
// characters keep theirs unless it stands for another already; a comment
// takes none.
TEST(Cp932Input, CharactersWithoutAFormShareTheUserDefinedArea) {
  struct {
    const char* title;
    std::string utf8;
    std::vector<std::string> lines;
  } cases[] = {
      {"one code per character, the same on every line",
       u8(u8"\U0001F600¥\n〜\U0001F600\n‾\\~"), {"\xF9\xFC\xF9\xFB", "\xF9\xFA\xF9\xFC", "\xF9\xF9\\~"}},
      {"the area's own characters", u8(u8"\U0001F600\n\uE757\uE000\n\uE757"),
       {"\xF9\xFC", "\xF9\xFB\xF0\x40", "\xF9\xFB"}},
      {"an own code kept before it is asked for", u8(u8"\uE757\n\U0001F600\uE756"), {"\xF9\xFC", "\xF9\xFB\xF9\xFA"}},
      {"a comment takes none", u8(u8"#\U0001F600\n©"), {"#〓", "\xF9\xFC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<l_line> lines = read_lines(c.utf8, 3);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].text == c.lines[i]) << "line " << i + 1;
      if (c.lines[i][0] != '#') {
        EXPECT_EQ(lines[i].faults, 0u) << "line " << i + 1;
      }
    }
  }
}

// Once the 1880 codes are given, a new character is a fault of its line and
// column; those that have a code keep it.
TEST(Cp932Input, AFullAreaRefusesNewCharacters) {
  std::string document;
  for (std::uint32_t i = 0; i < n_frame::k_user_codes; ++i) document += utf8_of(0x20000 + i) + (i % 100 == 99 ? "\n" : "");
  document += "\nab" + utf8_of(0x1F600) + utf8_of(0x20000) + "\n";
  t_bytes_input source(document, 4096);
  n_files::t_cp932_input input;
  input.attach(&source);
  char buffer[n_frame::line_capacity];
  n_frame::t_array<n_files::t_char_fault> details;
  std::uint32_t n = 1;
  std::string last;
  for (; n_frame::read_line(&input, &input.last_byte(), buffer) != 0; ++n) {
    last = buffer;
    if (input.take_faults(n, &details) != 0) break;
  }
  EXPECT_EQ(n, 20u);
  ASSERT_EQ(details.count(), 1u);
  EXPECT_EQ(details[0].kind, fault_no_free_code);
  EXPECT_EQ(details[0].column, 2u);
  EXPECT_EQ(n_files::utf8_code_point(details[0].bytes, details[0].count), 0x1F600u);
  EXPECT_TRUE(last == "ab〓\xF9\xFC") << "U+20000 keeps the first code";
}

}  // namespace
