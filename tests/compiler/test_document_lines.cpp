// Tests of the document's lines as the reader takes them: the line breaks,
// the limit of a line, a UTF-8 book's lines in CP932 with their faults and the
// codes of the user-defined area, and the lines read again from where one
// began, whatever parts the device gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/document_lines.h"
#include "files/codepage.h"
#include "frame/file_stream.h"
#include "frame/text_stream.h"
#include "frame/user_area.h"
#include "support/temp_folder.h"

using n_compiler::t_document_line;
using n_compiler::t_document_lines;
using n_files::fault_invalid;
using n_files::fault_no_free_code;

namespace {

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

// Bytes in memory, given at most block at a time, and read again at any place.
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
  std::int32_t read_part(void* buffer, std::uint32_t count) override { return count == 0 ? 0 : read(buffer, count); }
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::uint32_t count) override {
    m_at = std::min<std::size_t>(offset, m_bytes.size());
    return read(buffer, count);
  }

 private:
  std::string m_bytes;
  std::size_t m_at = 0;
  std::uint32_t m_block;
};

struct l_line {
  std::string text;
  std::uint32_t faults;  // the kinds of the line's faults together
  bool cut = false;
};

struct l_read {
  std::vector<l_line> lines;
  std::vector<t_document_line> places;
};

l_read read_all(t_document_lines& reader, bool utf8) {
  l_read read;
  t_document_line line;
  n_files::t_fault_log log;
  for (;;) {
    log.clear();
    if (!reader.next(line, utf8 ? &log : nullptr)) break;
    std::uint32_t kinds = 0;
    for (std::uint32_t i = 0; i < log.faults.count(); ++i) kinds |= log.faults[i].kind;
    read.lines.push_back({std::string(line.text, line.length), kinds, line.cut});
    EXPECT_EQ(line.text[line.length], 0);
    read.places.push_back(line);
  }
  return read;
}

l_read read_document(const std::string& bytes, bool utf8, std::uint32_t block, n_frame::t_user_area* area) {
  t_bytes_input source(bytes, block);
  t_document_lines reader;
  reader.attach(&source, utf8, area);
  return read_all(reader, utf8);
}

struct l_document {
  const char* title;
  bool utf8;
  std::string bytes;
  std::vector<l_line> lines;
};

const l_document k_documents[] = {
    {"CR LF", false, "a\r\nb\r\n\r\nc", {{"a", 0}, {"b", 0}, {"", 0}, {"c", 0}}},
    {"CR only", false, "a\rb\r\rc\r", {{"a", 0}, {"b", 0}, {"", 0}, {"c", 0}}},
    {"LF CR is two breaks", false, "a\n\rb", {{"a", 0}, {"", 0}, {"b", 0}}},
    {"NUL ends a line", false, std::string("a\0b\0\nc", 6), {{"a", 0}, {"b", 0}, {"", 0}, {"c", 0}}},
    {"no break at the end", false, "a\nb", {{"a", 0}, {"b", 0}}},
    {"a Shift_JIS line is cut after 2047 bytes", false, repeat("\x90\x58", 1100) + "\r\nz",
     {{repeat("\x90\x58", 1023) + "\x90", 0, true}, {"z", 0}}},
    {"2047 bytes are no cut", false, repeat("a", 2047) + "\nz", {{repeat("a", 2047), 0}, {"z", 0}}},
    {"a BOM of a Shift_JIS book stays", false, "\xEF\xBB\xBFx", {{"\xEF\xBB\xBFx", 0}}},
    {"BOM dropped", true, "\xEF\xBB\xBF#note\nt\n", {{"#note", 0}, {"t", 0}}},
    {"BOM alone", true, "\xEF\xBB\xBF", {}},
    // Codes of the user-defined area are given from its top, 0xF9FC.
    {"BOM later is a character without a CP932 form", true, "a\n\xEF\xBB\xBF" "b", {{"a", 0}, {"\xF9\xFC" "b", 0}}},
    {"Japanese", true, u8(u8"森の小道\n表紙"), {{"森の小道", 0}, {"表紙", 0}}},
    {"faults of their own lines", true,
     u8(u8"ok\n\U0001F600 and ©\r\n") + "bad\xFF\r\n" + u8(u8"©") + "\xE6\xA3",
     {{"ok", 0}, {"\xF9\xFC and \xF9\xFB", 0}, {"bad〓", fault_invalid}, {"\xF9\xFB〓", fault_invalid}}},
    {"a character cut by the line break", true, "\xE6\xA3\nx", {{"〓", fault_invalid}, {"x", 0}}},
    {"a fault beyond the limit of the line", true, repeat("a", 3000) + "\xFF\nb",
     {{repeat("a", 2047), fault_invalid, true}, {"b", 0}}},
    // 森 is 3 bytes of UTF-8 and 2 of CP932: a cut line keeps whole characters.
    {"a long line of Japanese", true, repeat(u8(u8"森"), 3000) + "\nz", {{repeat("森", 1023), 0, true}, {"z", 0}}},
    {"a comment takes no code", true, u8(u8"#\U0001F600\n©"), {{u8(u8"#\U0001F600"), 0}, {"\xF9\xFC", 0}}},
};

TEST(DocumentLines, LinesKeepTheirBreaksLimitsAndFaults) {
  for (std::uint32_t block : {1u, 2u, 5u, 4095u, 1000000u}) {
    for (const l_document& d : k_documents) {
      SCOPED_TRACE(std::string(d.title) + ", the device giving " + std::to_string(block) + " bytes at a time");
      n_frame::t_user_area area;
      l_read read = read_document(d.bytes, d.utf8, block, &area);
      ASSERT_EQ(read.lines.size(), d.lines.size());
      for (std::size_t i = 0; i < read.lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_TRUE(read.lines[i].text == d.lines[i].text) << read.lines[i].text.size() << " bytes";
        EXPECT_EQ(read.lines[i].faults, d.lines[i].faults);
        EXPECT_EQ(read.lines[i].cut, d.lines[i].cut);
      }
    }
  }
}

// What read_line gives, line by line: each text, and whether it was cut.
std::string transcript_of_read_line(const std::string& bytes) {
  t_bytes_input device(bytes, 1000000);
  unsigned char last = 0;
  std::string out;
  char line[n_frame::line_capacity];
  for (int i = 0; i < 100; ++i) {
    std::uint32_t got = n_frame::read_line(&device, &last, line);
    if (got == 0) return out;
    bool cut = got == n_frame::line_capacity && n_frame::dropped_line_rest(&device, &last);
    out += std::string(line, std::strlen(line)) + (cut ? "+" : "") + "|";
  }
  return out + "no end";
}

// A Shift_JIS book's lines are read_line's, byte for byte, however the
// device parts the document.
TEST(DocumentLines, LinesAreThoseOfReadLine) {
  std::vector<std::string> inputs = {"", "a\rb\r", "a\nb\n", "a\r\nb\r\n", "a\n\rb", "a\r\rb", "a\r\nb\n\nc",
                                     "\r\na", "last", "\n", std::string("ab\0cd\n", 6), std::string("a\0\nb", 4),
                                     std::string("\0", 1),
                                     // Control bytes that end no line, and bytes beyond ASCII.
                                     std::string("a\tb\x0b\x0c\x01\x02\x0e\x1f\x7f\n\t\r\xff\xfe\x80\x0d\x0a\x81\x0a", 20)};
  for (const std::string& rest : {std::string("\nz"), std::string("\r\nz"), std::string("+\nz"),
                                 std::string("+++\r\n\nz"), std::string("+++"), std::string("\0z", 2)}) {
    inputs.push_back(std::string(2047, 'y') + rest + "\rlast");
  }
  inputs.push_back(std::string(2047, 'y') + std::string("\0z", 2));
  inputs.push_back(std::string(5000, 'w') + "\r\n" + std::string(2046, 'v') + "\r\n" + std::string(2048, 'u'));
  inputs.push_back(std::string(300000, 'w') + "\r" + std::string(2048, 'u') + "\r\n");
  for (const std::string& bytes : inputs) {
    std::string expected = transcript_of_read_line(bytes);
    for (std::uint32_t part : {1u, 2u, 3u, 7u, 2047u, 2049u, 1000000u}) {
      SCOPED_TRACE(testing::Message() << bytes.size() << " bytes in parts of " << part);
      l_read read = read_document(bytes, false, part, nullptr);
      std::string got;
      for (const l_line& line : read.lines) got += line.text + (line.cut ? "+" : "") + "|";
      EXPECT_EQ(got, expected);
    }
  }
}

// Where each line lies, and the same lines read again from where any one
// began, in order or at any place, over a line longer than the reader's block.
TEST(DocumentLines, LinesReadAgainFromWhereTheyBeganAreTheSame) {
  std::string document = "\xEF\xBB\xBF" "one\r\n\r\n" + repeat(u8(u8"森"), 200000) + "\rtwo\n" +
                         std::string("three\0", 6) + u8(u8"\U0001F600 four") + "\r\n#five\n";
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "Shift_JIS");
    n_frame::t_user_area area;
    t_bytes_input source(document, 7000);
    t_document_lines reader;
    reader.attach(&source, utf8, &area);
    l_read first = read_all(reader, utf8);
    ASSERT_EQ(first.lines.size(), 7u);
    EXPECT_EQ(first.places[0].start, utf8 ? 3u : 0u);
    EXPECT_EQ(first.places[0].end, 6u);
    EXPECT_EQ(first.places[1].start, 8u);
    EXPECT_EQ(first.places[1].end, 8u);
    EXPECT_EQ(first.places[2].start, 10u);
    EXPECT_EQ(first.places[2].end, 10u + 600000u);
    EXPECT_TRUE(first.lines[2].cut);
    for (const t_document_line& line : first.places) {
      EXPECT_EQ(document.substr(line.end, 1).find_first_of(std::string("\r\n\0", 3)), 0u) << line.end;
    }
    t_document_lines again;
    again.attach(&source, utf8, &area);
    for (std::size_t from : {5u, 2u, 0u, 3u, 6u, 4u}) {
      ASSERT_FALSE(again.seek_failed(first.places[from].start));
      for (std::size_t i = from; i < first.lines.size(); ++i) {
        t_document_line line;
        ASSERT_TRUE(again.next(line)) << from << " " << i;
        EXPECT_TRUE(std::string(line.text, line.length) == first.lines[i].text) << from << " " << i;
        EXPECT_EQ(line.start, first.places[i].start);
        EXPECT_EQ(line.end, first.places[i].end);
      }
      t_document_line past;
      EXPECT_FALSE(again.next(past));
    }
  }
}

// Each fault of a line with its column in characters (from 0), however the
// line comes in parts: the BOM is no character, an ill-formed run is one
// fault of each of its sequences.
TEST(DocumentLines, FaultsNameTheirColumns) {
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
      {"a run and a lone byte", "ab\xED\xA0\x80" "c\xC0", {{1, 2, 3, fault_invalid, 3}, {1, 6, 1, fault_invalid, 1}}},
      {"far into a long line", repeat(u8(u8"森"), 200000) + u8(u8"\U0001F600") + "x\xFF",
       {{1, 200002, 1, fault_invalid, 1}}},
  };
  for (const auto& c : cases) {
    for (std::uint32_t block : {1u, 3u, 1000000u}) {
      SCOPED_TRACE(std::string(c.title) + ", parts of " + std::to_string(block));
      t_bytes_input source(c.utf8, block);
      n_frame::t_user_area area;
      t_document_lines reader;
      reader.attach(&source, true, &area);
      std::vector<l_fault> got;
      n_files::t_fault_log log;
      t_document_line line;
      for (std::uint32_t n = 1; (log.clear(), reader.next(line, &log)); ++n) {
        for (std::uint32_t i = 0; i < log.faults.count(); ++i) {
          const n_files::t_char_fault& f = log.faults[i];
          got.push_back({n, f.column, f.span, f.kind, f.count});
        }
      }
      EXPECT_TRUE(got == c.faults) << got.size() << " faults";
    }
  }
}

std::string utf8_of(std::uint32_t c) {
  char bytes[4];
  return std::string(bytes, n_frame::put_utf8(bytes, c));
}

// Each character without a CP932 form of its own gets one code of the
// user-defined area for the whole document, from the top down; the area's own
// characters keep theirs unless it stands for another already. Read again,
// the lines keep their codes.
TEST(DocumentLines, CharactersWithoutAFormShareTheUserDefinedArea) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    n_frame::t_user_area area;
    l_read read = read_document(c.utf8, true, 3, &area);
    ASSERT_EQ(read.lines.size(), c.lines.size());
    t_bytes_input source(c.utf8, 2);
    t_document_lines again;
    again.attach(&source, true, &area);
    for (std::size_t i = 0; i < read.lines.size(); ++i) {
      EXPECT_TRUE(read.lines[i].text == c.lines[i]) << "line " << i + 1;
      EXPECT_EQ(read.lines[i].faults, 0u) << "line " << i + 1;
      t_document_line line;
      ASSERT_FALSE(again.seek_failed(read.places[i].start));
      ASSERT_TRUE(again.next(line));
      EXPECT_TRUE(std::string(line.text, line.length) == c.lines[i]) << "line " << i + 1 << " read again";
    }
  }
}

// Once the 1880 codes are given, a new character is a fault of its line and
// column; those that have a code keep it.
TEST(DocumentLines, AFullAreaRefusesNewCharacters) {
  std::string document;
  for (std::uint32_t i = 0; i < n_frame::k_user_codes; ++i) document += utf8_of(0x20000 + i) + (i % 100 == 99 ? "\n" : "");
  document += "\nab" + utf8_of(0x1F600) + utf8_of(0x20000) + "\n";
  t_bytes_input source(document, 4096);
  n_frame::t_user_area area;
  t_document_lines reader;
  reader.attach(&source, true, &area);
  n_files::t_fault_log log;
  t_document_line line;
  std::uint32_t n = 1;
  std::string last;
  for (; (log.clear(), reader.next(line, &log)); ++n) {
    last.assign(line.text, line.length);
    if (log.faults.count() != 0) break;
  }
  EXPECT_EQ(n, 20u);
  ASSERT_EQ(log.faults.count(), 1u);
  EXPECT_EQ(log.faults[0].kind, fault_no_free_code);
  EXPECT_EQ(log.faults[0].column, 2u);
  EXPECT_EQ(n_files::utf8_code_point(log.faults[0].bytes, log.faults[0].count), 0x1F600u);
  EXPECT_TRUE(last == "ab〓\xF9\xFC") << "U+20000 keeps the first code";
}

}  // namespace

namespace {

// A file is read through its stream in the reader's large blocks, by parts
// alone, and read again at a place by the stream's own positioned read.
TEST(DocumentLines, AFileIsReadInLargeBlocks) {
  t_temp_folder folder{"yqtb-document-lines"};
  std::string file = folder.path() + "/lines.txt";
  std::string bytes;
  for (int i = 0; i < 60000; ++i) bytes += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);

  struct l_counted : n_frame::t_file_stream {
    std::int32_t read(void* buffer, std::uint32_t count) override {
      ++reads;
      return t_file_stream::read(buffer, count);
    }
    std::int32_t read_part(void* buffer, std::uint32_t count) override {
      ++parts;
      return t_file_stream::read_part(buffer, count);
    }
    int reads = 0;
    int parts = 0;
  } stream;
  ASSERT_FALSE(stream.open(file.c_str(), 1));
  t_document_lines reader;
  reader.attach(&stream, false, nullptr);
  t_document_line line;
  std::uint64_t line_40000 = 0;
  for (int i = 0; i < 60000; ++i) {
    ASSERT_TRUE(reader.next(line)) << i;
    ASSERT_EQ(std::string(line.text, line.length), "line " + std::to_string(i));
    if (i == 40000) line_40000 = line.start;
  }
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(stream.reads, 0);
  EXPECT_LE(stream.parts, static_cast<int>(bytes.size() / (256 * 1024)) + 2);
  t_document_lines again;
  again.attach(&stream, false, nullptr);
  ASSERT_FALSE(again.seek_failed(line_40000));
  ASSERT_TRUE(again.next(line));
  EXPECT_EQ(std::string(line.text, line.length), "line 40000");
  stream.close();
}

}  // namespace
