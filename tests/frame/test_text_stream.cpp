// Tests of the text streams, number formatting and read_line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/allocator.h"
#include "frame/file_stream.h"
#include "frame/text_stream.h"
#include "support/temp_folder.h"

using n_frame::t_array_output;
using n_frame::t_bounded_buffer;
using n_frame::t_buffer_stream;
using n_frame::t_text_stream;

namespace {

// ---- devices for the tests ---------------------------------------------------

// Records every write; counts the calls so that whole-text offers can be seen.
class l_recorder : public n_frame::t_output {
 public:
  // Takes a block whole or not at all: a block that would run past the 256 bytes gives 0 and
  // stores nothing. Refused calls are counted too.
  std::int32_t write(const void* bytes, std::uint32_t count) override {
    ++calls;
    if (length + count > sizeof(data)) return 0;
    std::memcpy(data + length, bytes, count);
    length += count;
    return static_cast<std::int32_t>(count);
  }
  // A view into the recorder itself, so it reflects the length at the time of the call and must
  // not outlive the recorder.
  std::string_view text() const { return std::string_view(data, length); }
  char data[256] = {};
  std::uint32_t length = 0;
  int calls = 0;
};

// Gives the bytes of a fixed range by the device contract.
class l_memory_input : public n_frame::t_input {
 public:
  // The bytes are borrowed, not copied, and must live as long as the device.
  l_memory_input(const char* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
  std::int32_t read(void* buffer, std::uint32_t count) override {
    // A read of 0 bytes moves nothing and only asks about the end: -1 means more bytes are there,
    // 0 means the end is reached.
    if (count == 0) return m_at < m_size ? -1 : 0;
    // A request for more than is left gives nothing and uses up the rest. With 3 bytes left, a
    // read of 4 returns 0 and the device is then at its end.
    if (m_size - m_at < count) {
      m_at = m_size;
      return 0;
    }
    std::memcpy(buffer, m_bytes + m_at, count);
    m_at += count;
    return static_cast<std::int32_t>(count);
  }

 private:
  const char* m_bytes;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// The results of read_line count the closing NUL, so 1 stands for an empty line and 0 for no line
// at all. The test for 0 keeps the subtraction from wrapping.
std::string_view line_text(const char* line, std::uint32_t result) {
  return std::string_view(line, result ? result - 1 : 0);
}

// ---- text output -------------------------------------------------------------

TEST(TextStream, DefaultsAreDecimalUnpaddedSpaceFill) {
  l_recorder device;
  t_text_stream stream(&device);
  EXPECT_EQ(stream.device(), &device);
  EXPECT_EQ(stream.radix(), 10u);
  EXPECT_EQ(stream.width(), 0);
  EXPECT_EQ(stream.fill(), ' ');
}

TEST(TextStream, TextIsOfferedWholeInOneWriteWithoutItsNul) {
  l_recorder device;
  t_text_stream stream(&device);
  // Each call returns the stream, so the inner one writes first and "ab" comes before the two
  // bytes.
  write_text(write_text(stream, "ab"), "\x82\xa0");  // Shift_JIS passes through
  EXPECT_EQ(device.text(), std::string_view("ab\x82\xa0"));
  EXPECT_EQ(device.calls, 2);
  write_fill(stream, 150, '-');
  EXPECT_EQ(device.text().substr(4), std::string(150, '-'));
  // The 150 characters may take at most three writes, so filling must work in blocks and not byte
  // by byte.
  EXPECT_LE(device.calls, 2 + 3);
}

// A device that takes a few bytes per write gets the rest offered again; one
// that takes nothing more gets nothing more, as when full byte by byte.
TEST(TextStream, ADeviceThatTakesPartIsOfferedTheRest) {
  struct l_narrow : l_recorder {
    // The most the device takes in one call. "abcdefgh" therefore goes in as parts of 3, 3 and 2.
    std::uint32_t per_write = 3;
    // The most it takes in all its life; after that each write gives 0.
    std::uint32_t limit = 100;
    std::int32_t write(const void* bytes, std::uint32_t count) override {
      if (length >= limit) return 0;
      // The subtraction cannot wrap, because a full device has already returned above.
      std::uint32_t take = std::min({count, per_write, limit - length});
      return l_recorder::write(bytes, take);
    }
  };
  l_narrow device;
  t_text_stream stream(&device);
  write_text(stream, "abcdefgh");
  EXPECT_EQ(device.text(), std::string_view("abcdefgh"));
  stream.set_width(7).set_fill('0');
  write_unsigned(stream, 42);
  EXPECT_EQ(device.text(), std::string_view("abcdefgh0000042"));

  // 15 bytes are stored, so the limit becomes 20. The next text gets its first five characters in,
  // and neither the later text nor the fill may add anything.
  device.limit = device.length + 5;
  write_text(stream, "0123456789");
  write_text(stream, "more");
  write_fill(stream, 70, '*');
  EXPECT_EQ(device.text(), std::string_view("abcdefgh000004201234"));
}

TEST(TextStream, NullTextOrNoDeviceChangesNothing) {
  l_recorder device;
  t_text_stream stream(&device);
  write_text(stream, nullptr);
  // A fill character of 0 and a count of 0 both mean nothing to write, so the device is not called
  // even once.
  write_fill(stream, 3, 0);
  write_fill(stream, 0, 'x');
  EXPECT_EQ(device.calls, 0);

  // Without a device the calls drop their output but still return the stream, so a chain of them
  // runs to its end.
  t_text_stream orphan;
  write_unsigned(write_padded(write_fill(write_text(orphan, "abc"), 4, 'x'), 5, "a", '-'), 12);
  EXPECT_EQ(orphan.device(), nullptr);
}

// A positive width pads in front, a negative one behind, and neither cuts a longer text: 42 at -5
// gives three blanks after it, "abcd" at 2 stays whole. A fill of 0 switches padding off, and a
// null text is padded like an empty one.
TEST(TextStream, WidthAndFillPadTextsAndNumbers) {
  struct l_case {
    std::int32_t width;
    char fill;
    bool number;
    std::uint32_t value;
    const char* text;
    const char* expected;
  };
  const l_case cases[] = {
      {0, ' ', true, 0, nullptr, "0"},
      {0, ' ', true, 4294967295u, nullptr, "4294967295"},
      {0, ' ', true, static_cast<std::uint32_t>(-1), nullptr, "4294967295"},
      {0, ' ', true, static_cast<std::uint32_t>(-12), nullptr, "4294967284"},
      {8, '0', true, 1, nullptr, "00000001"},
      {4, '0', true, 12345, nullptr, "12345"},
      {5, '0', true, 12, nullptr, "00012"},
      {5, '0', true, 123456, nullptr, "123456"},
      {-5, ' ', true, 42, nullptr, "42   "},
      {-5, ' ', false, 0, "ab", "ab   "},
      {5, '*', false, 0, "ab", "***ab"},
      {2, '*', false, 0, "abcd", "abcd"},
      {-2, '*', false, 0, "abcd", "abcd"},
      {3, '*', false, 0, nullptr, "***"},
      {3, 0, false, 0, "a", "a"},
  };
  for (const l_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " value " << c.value);
    l_recorder device;
    t_text_stream stream(&device);
    if (c.number) {
      // Numbers take width and fill from the stream, while write_padded receives its own with the
      // call.
      stream.set_width(c.width).set_fill(c.fill);
      write_unsigned(stream, c.value);
    } else {
      write_padded(stream, c.width, c.text, c.fill);
    }
    EXPECT_EQ(device.text(), std::string_view(c.expected));
  }
}

TEST(TextStream, PlainTextIgnoresWidthAndFill) {
  l_recorder device;
  t_text_stream stream(&device);
  // The width set here applies to the number only: "x" goes out bare, then 7 gets five dots in
  // front.
  stream.set_width(6).set_fill('.');
  write_unsigned(write_text(stream, "x"), 7);
  EXPECT_EQ(device.text(), std::string_view("x.....7"));
}

// A radix above 16 works as 16, so 1000 still prints 48879 as BEEF. Radix 0 and 1 have no digits
// to offer and write nothing.
TEST(TextStream, RadixIsClampedAndBelowTwoWritesNoDigits) {
  struct l_case {
    std::uint32_t radix;
    std::uint32_t value;
    const char* expected;
  };
  const l_case cases[] = {
      {16, 255, "FF"}, {17, 255, "FF"}, {1000, 48879, "BEEF"}, {2, 5, "101"},
      {8, 8, "10"},    {1, 5, ""},      {0, 5, ""},
  };
  for (const l_case& c : cases) {
    SCOPED_TRACE(c.radix);
    l_recorder device;
    t_text_stream stream(&device);
    stream.set_radix(10);
    write_unsigned(stream, 99);  // leaves digits in the scratch
    // Forgets the recorded "99", so whatever is found afterwards comes from the second number.
    // With radix 1 the digits left from the first must not go out again.
    device.length = 0;
    stream.set_radix(c.radix);
    write_unsigned(stream, c.value);
    EXPECT_EQ(device.text(), std::string_view(c.expected));
  }
}

TEST(TextStream, DerivedStreamActsWhenItEnds) {
  struct l_line : t_text_stream {
    explicit l_line(n_frame::t_output* device) : t_text_stream(device) {}
    // Runs before the base part of the stream is destroyed, so the device is still set and can
    // take the line end.
    ~l_line() override { write_text("\n"); }
  };
  l_recorder device;
  {
    t_text_stream* base = new l_line(&device);
    write_text(*base, "end");
    // The delete goes through a base pointer, so the line end appears only because the destructor
    // is virtual.
    delete base;
  }
  EXPECT_EQ(device.text(), std::string_view("end\n"));
}

// ---- format_unsigned ---------------------------------------------------------

TEST(FormatUnsigned, DigitTableHoldsSixteenUpperCaseDigits) {
  const char* expected = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    // The table holds texts, not characters, which lets a caller pass longer digits; the standard
    // ones have one character each.
    ASSERT_EQ(std::strlen(n_frame::digit_table[i]), 1u);
    EXPECT_EQ(n_frame::digit_table[i][0], expected[i]);
  }
}

// The last byte of the capacity is kept for the NUL. At capacity 3 the number 12345 leaves "12",
// and the result 3 counts the digits that were cut; 0 means it all fitted.
TEST(FormatUnsigned, CutsBeforeTheLastByteAndCountsWhatDidNotFit) {
  struct l_case {
    std::uint32_t capacity;
    std::uint32_t value;
    const char* text;
    std::uint32_t result;
  };
  const l_case cases[] = {
      {64, 12345, "12345", 0}, {6, 12345, "12345", 0}, {5, 12345, "1234", 1},
      {3, 12345, "12", 3},     {2, 12345, "1", 4},     {1, 12345, "", 5},
      {2, 0, "0", 0},          {1, 0, "", 1},
  };
  for (const l_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " value " << c.value);
    char bytes[80];
    // The marks make a write past the stated capacity visible, since the real array is larger than
    // any capacity in the list.
    std::memset(bytes, '#', sizeof bytes);
    t_bounded_buffer buffer{bytes, c.capacity, bytes};
    EXPECT_EQ(n_frame::format_unsigned(buffer, c.value, n_frame::digit_table, 10), c.result);
    std::size_t length = std::strlen(c.text);
    EXPECT_EQ(std::string_view(bytes, length), std::string_view(c.text));
    EXPECT_EQ(bytes[length], 0);
    // The cursor stops on the NUL, so a following piece of text would continue right there.
    EXPECT_EQ(buffer.cursor, bytes + length);
    for (std::size_t i = c.capacity; i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], '#') << i;
  }
}

// With no byte to write to, the result is the whole size needed, NUL included: ten digits give 11,
// and FF gives 3. The cursor and the bytes stay as they were.
TEST(FormatUnsigned, WithoutRoomItOnlyMeasures) {
  char bytes[4] = {'#', '#', '#', '#'};
  t_bounded_buffer none{nullptr, 64, nullptr};
  EXPECT_EQ(n_frame::format_unsigned(none, 4294967295u, n_frame::digit_table, 10), 11u);
  t_bounded_buffer empty{bytes, 0, bytes};
  EXPECT_EQ(n_frame::format_unsigned(empty, 255, n_frame::digit_table, 16), 3u);
  EXPECT_EQ(empty.cursor, bytes);
  EXPECT_EQ(bytes[0], '#');
}

TEST(FormatUnsigned, RadixOutOfRange) {
  char bytes[8] = "#######";
  t_bounded_buffer buffer{bytes, sizeof bytes, bytes};
  // Radix 1 returns 0, the same as a complete success, so the result alone does not show that
  // nothing was written; the untouched cursor does.
  EXPECT_EQ(n_frame::format_unsigned(buffer, 7, n_frame::digit_table, 1), 0u);
  EXPECT_EQ(buffer.cursor, bytes);
  EXPECT_EQ(bytes[0], '#');
  EXPECT_EQ(n_frame::format_unsigned(buffer, 255, n_frame::digit_table, 17), 0u);
  EXPECT_STREQ(bytes, "FF");
}

TEST(FormatUnsigned, LongDigitTextsAreCutToTheRoom) {
  // Only the first four texts are set and the rest are null, so this table may be used with a
  // radix of 4 at most.
  const char* const words[16] = {"zero", "one", "two", "three"};
  char bytes[16];
  std::memset(bytes, '#', sizeof bytes);
  t_bounded_buffer wide{bytes, sizeof bytes, bytes};
  EXPECT_EQ(n_frame::format_unsigned(wide, 6, words, 4), 0u);  // 6 = "1" "2" in radix 4
  EXPECT_STREQ(bytes, "onetwo");

  std::memset(bytes, '#', sizeof bytes);
  t_bounded_buffer narrow{bytes, 5, bytes};
  // Five bytes leave room for four characters, so the cut falls inside "two" and the two
  // characters left over are counted, not the digits.
  EXPECT_EQ(n_frame::format_unsigned(narrow, 6, words, 4), 2u);
  EXPECT_STREQ(bytes, "onet");
  EXPECT_EQ(narrow.cursor, bytes + 4);
}

// ---- t_buffer_stream ---------------------------------------------------------

TEST(BufferStream, TakesUpToTheByteBeforeTheEndThenTerminates) {
  char bytes[80];
  std::memset(bytes, '#', sizeof bytes);
  {
    t_buffer_stream stream(bytes, 64);
    // 70 writes go to a stream with room for 63. The seven that come too late are dropped without
    // disturbing what is there.
    for (int i = 0; i < 70; ++i) write_text(stream, "x");
    EXPECT_EQ(stream.length(), 63u);
    EXPECT_EQ(stream.write("y", 1), 0);
    EXPECT_EQ(stream.write("y", 0), 0);
    EXPECT_EQ(bytes[63], '#');  // the NUL comes at the end
  }
  EXPECT_EQ(std::strlen(bytes), 63u);
  EXPECT_EQ(bytes[62], 'x');
  EXPECT_EQ(bytes[64], '#');
}

TEST(BufferStream, BlockWritesAreCutAndTextIsWrittenFromTheStart) {
  char bytes[8] = "ABCDEFG";
  {
    t_buffer_stream stream(bytes, sizeof bytes);
    // Unlike a device that takes a block whole or not at all, this one stores the part that fits
    // and returns its size, 7 of 10.
    EXPECT_EQ(stream.write("0123456789", 10), 7);
  }
  EXPECT_STREQ(bytes, "0123456");

  char old[8] = "ABCDEFG";
  {
    t_buffer_stream stream(old, sizeof old);
    EXPECT_EQ(old[0], 'A');  // not cleared by construction
    stream.set_width(3).set_fill('0');
    write_unsigned(write_text(stream, "p"), 7);
  }
  EXPECT_STREQ(old, "p007");
  // The NUL goes right after the text, at position 4, and the old bytes behind it stay, so the
  // buffer is not cleared as a whole.
  EXPECT_EQ(old[5], 'F');
}

TEST(BufferStream, NoBufferTakesNothing) {
  t_buffer_stream none(nullptr, 64);
  EXPECT_EQ(none.write("a", 1), 0);
  // A single byte has room for the NUL only: no text is taken, but the buffer still ends up as an
  // empty string.
  char one[1] = {'#'};
  {
    t_buffer_stream tiny(one, 1);
    EXPECT_EQ(tiny.write("a", 1), 0);
  }
  EXPECT_EQ(one[0], 0);
  char untouched[1] = {'#'};
  { t_buffer_stream zero(untouched, 0); }
  EXPECT_EQ(untouched[0], '#');
}

// ---- t_array_output ----------------------------------------------------------

TEST(ArrayOutput, AppendsExactlyTheBytesWritten) {
  t_array_output output;
  // A write of 0 bytes gives -1 and leaves the array as it is, so it cannot be mistaken for a
  // failed write, which gives 0.
  EXPECT_EQ(output.write("abc", 0), -1);
  EXPECT_EQ(output.bytes().count(), 0u);
  EXPECT_EQ(output.write("abc", 3), 3);
  // The count decides how much is stored, so the NUL inside the block is kept as data.
  EXPECT_EQ(output.write("de\0f", 4), 4);
  ASSERT_EQ(output.bytes().count(), 7u);
  EXPECT_EQ(std::memcmp(output.bytes().buffer(), "abcde\0f", 7), 0);

  t_text_stream stream(&output);
  write_unsigned(write_text(stream, "-"), 42);
  EXPECT_EQ(output.bytes().count(), 10u);
  EXPECT_EQ(std::memcmp(output.bytes().buffer() + 7, "-42", 3), 0);
}

TEST(ArrayOutput, AFailedGrowthTakesNothingAndKeepsTheArray) {
  t_array_output output;
  ASSERT_EQ(output.write("abc", 3), 3);
  // Kept to show that a failed growth leaves the very same buffer in place, not just equal bytes.
  const unsigned char* before = output.bytes().buffer();
  n_memory::t_allocator::fail_nth(1);
  EXPECT_EQ(output.write("defg", 4), 0);
  n_memory::t_allocator::fail_nth(0);
  EXPECT_EQ(output.bytes().buffer(), before);
  ASSERT_EQ(output.bytes().count(), 3u);
  EXPECT_EQ(std::memcmp(output.bytes().buffer(), "abc", 3), 0);
  // The failed write leaves nothing half done, and the output goes on from the 3 bytes it had.
  EXPECT_EQ(output.write("d", 1), 1);
  EXPECT_EQ(output.bytes().count(), 4u);
}

TEST(ArrayOutput, ItsOwnBytesCanBeAppendedAgain) {
  t_array_output output;
  ASSERT_EQ(output.write("abcd", 4), 4);
  // The source lies in the array that is about to grow. If growing moves the buffer, the old
  // address no longer holds the bytes, so the output must take care of them before that.
  EXPECT_EQ(output.write(output.bytes().buffer() + 1, 3), 3);
  ASSERT_EQ(output.bytes().count(), 7u);
  EXPECT_EQ(std::memcmp(output.bytes().buffer(), "abcdbcd", 7), 0);
}

// ---- read_line ---------------------------------------------------------------

struct l_lines_case {
  const char* name;
  // Views with an explicit length let a case contain NUL bytes, which would end a plain C string.
  std::string_view bytes;
  std::uint32_t results[6];  // 0 closes the list
  const char* lines[6];
};

// CR LF is the only pair that counts as one break. In "a\n\rb" the LF ends the first line and the
// CR ends an empty one, so the results are 2, 1, 2. A NUL ends a line too, and an LF after it is a
// break of its own.
const l_lines_case k_line_cases[] = {
    {"empty input", std::string_view("", 0), {0}, {}},
    {"CR", std::string_view("a\rb\r"), {2, 2, 0}, {"a", "b"}},
    {"LF", std::string_view("a\nb\n"), {2, 2, 0}, {"a", "b"}},
    {"CR LF", std::string_view("a\r\nb\r\n"), {2, 2, 0}, {"a", "b"}},
    {"LF CR", std::string_view("a\n\rb"), {2, 1, 2, 0}, {"a", "", "b"}},
    {"CR CR", std::string_view("a\r\rb"), {2, 1, 2, 0}, {"a", "", "b"}},
    {"mixed", std::string_view("a\r\nb\n\nc"), {2, 2, 1, 2, 0}, {"a", "b", "", "c"}},
    {"leading break", std::string_view("\r\na"), {1, 2, 0}, {"", "a"}},
    {"no final break", std::string_view("last"), {5, 0}, {"last"}},
    {"only a break", std::string_view("\n"), {1, 0}, {""}},
    {"NUL ends the line", std::string_view("ab\0cd\n", 6), {3, 3, 0}, {"ab", "cd"}},
    {"NUL then LF", std::string_view("a\0\nb", 4), {2, 1, 2, 0}, {"a", "", "b"}},
    {"lone NUL", std::string_view("\0", 1), {1, 0}, {""}},
};

class ReadLine : public testing::Test {
 protected:
  // Runs read_line to the end; checks results, texts and the terminating NUL.
  static void expect_lines(n_frame::t_input* device, unsigned char* last, const l_lines_case& c) {
    char line[n_frame::line_capacity];
    for (int i = 0; i < 6; ++i) {
      // Overwrites the previous line, so a missing NUL or leftover text cannot pass for a correct
      // result.
      std::memset(line, '#', sizeof line);
      std::uint32_t result = n_frame::read_line(device, last, line);
      ASSERT_EQ(result, c.results[i]) << "line " << i;
      if (result == 0) {
        // The end must be lasting: asking again gives 0 again.
        EXPECT_EQ(n_frame::read_line(device, last, line), 0u);
        return;
      }
      EXPECT_EQ(line_text(line, result), std::string_view(c.lines[i])) << "line " << i;
      EXPECT_EQ(line[result - 1], 0) << "line " << i;
    }
    // Six lines without an end mean that the results list lacks its closing 0.
    FAIL() << "case lists no end";
  }
};

TEST_F(ReadLine, EveryLineBreakForm) {
  for (const l_lines_case& c : k_line_cases) {
    SCOPED_TRACE(c.name);
    l_memory_input device(c.bytes.data(), c.bytes.size());
    // The only state carried between calls besides the device. It holds the last byte read, so
    // that the next call can pass over the LF of a CR LF pair or the rest of a cut line; 0 suits a
    // fresh start.
    unsigned char last = 0;
    expect_lines(&device, &last, c);
  }
}

// A line holds 2047 bytes and the NUL. L is the last byte that fits and R the first that is
// dropped; the next call skips the 953 bytes left over with their CR LF and returns "next".
TEST_F(ReadLine, LongLineIsCutAndItsRestSkipped) {
  static char bytes[3000 + 8];
  std::memset(bytes, 'x', 3000);
  bytes[0] = 'F';
  bytes[2046] = 'L';
  bytes[2047] = 'R';
  std::memcpy(bytes + 3000, "\r\nnext\n", 7);
  l_memory_input device(bytes, 3007);
  unsigned char last = 0;
  char line[n_frame::line_capacity];
  ASSERT_EQ(n_frame::read_line(&device, &last, line), 2048u);
  EXPECT_EQ(line[0], 'F');
  EXPECT_EQ(line[2046], 'L');
  EXPECT_EQ(line[2047], 0);
  // The cut leaves an ordinary byte here instead of a line end, which tells the next call that the
  // rest of this line is still to be skipped.
  EXPECT_EQ(last, 'L');
  ASSERT_EQ(n_frame::read_line(&device, &last, line), 5u);
  EXPECT_STREQ(line, "next");
  EXPECT_EQ(n_frame::read_line(&device, &last, line), 0u);
}

// A full line returns 2048 whether or not more of it follows. Here only the LF follows, so the
// next call may pass over that break but nothing else.
TEST_F(ReadLine, LineOfExactly2047BytesLosesNothing) {
  static char bytes[2047 + 4];
  std::memset(bytes, 'y', 2047);
  std::memcpy(bytes + 2047, "\nz", 2);
  l_memory_input device(bytes, 2049);
  unsigned char last = 0;
  char line[n_frame::line_capacity];
  ASSERT_EQ(n_frame::read_line(&device, &last, line), 2048u);
  ASSERT_EQ(n_frame::read_line(&device, &last, line), 2u);
  EXPECT_STREQ(line, "z");
}

// Read right after a line at the limit, the rest tells whether the line was
// longer; the next line is the same as when read_line skips the rest itself.
TEST_F(ReadLine, RestOfALineAtTheLimitTellsWhetherItWasLonger) {
  struct {
    const char* name;
    std::string rest;  // after 2047 bytes
    // Whether bytes of the line itself were skipped; the line break alone does not count.
    bool dropped;
    const char* next;  // null: no next line
  } cases[] = {
      {"LF", "\nz", false, "z"},
      {"CR LF", "\r\nz", false, "z"},
      {"CR", "\rz", false, "z"},
      {"NUL", std::string("\0z", 2), false, "z"},
      {"end of input", "", false, nullptr},
      {"one more byte", "+\nz", true, "z"},
      {"more bytes before CR LF", "+++\r\nz", true, "z"},
      {"more bytes to the end", "+++", true, nullptr},
      {"more bytes, then an empty line", "+\n\nz", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = std::string(2047, 'y') + c.rest;
    l_memory_input device(bytes.data(), bytes.size());
    unsigned char last = 0;
    char line[n_frame::line_capacity];
    ASSERT_EQ(n_frame::read_line(&device, &last, line), 2048u);
    // Reads up to and including the end of the line, so it changes both the device and the last
    // byte. The second call then finds nothing left of the line and must not touch the next one.
    EXPECT_EQ(n_frame::dropped_line_rest(&device, &last), c.dropped);
    EXPECT_FALSE(n_frame::dropped_line_rest(&device, &last)) << "nothing is left of the line";
    std::uint32_t got = n_frame::read_line(&device, &last, line);
    if (c.next) EXPECT_EQ(std::string(line, got ? got - 1 : 0), c.next);
    else EXPECT_EQ(got, 0u);
  }
}

TEST_F(ReadLine, MissingPartsReadNothing) {
  l_memory_input device("a\n", 2);
  unsigned char last = 0;
  char line[n_frame::line_capacity];
  EXPECT_EQ(n_frame::read_line(nullptr, &last, line), 0u);
  EXPECT_EQ(n_frame::read_line(&device, nullptr, line), 0u);
  EXPECT_EQ(n_frame::read_line(&device, &last, nullptr), 0u);
  // The refused calls above took nothing from the device, so the first line is still complete.
  EXPECT_EQ(n_frame::read_line(&device, &last, line), 2u);
}

TEST_F(ReadLine, OverARealFileStream) {
  t_temp_folder folder{"yqtb-read-line"};
  std::string file = folder.path() + "/lines.txt";
  const char* path = file.c_str();
  for (const l_lines_case& c : k_line_cases) {
    SCOPED_TRACE(c.name);
    // Binary mode keeps the breaks as they are; text mode may change line ends on some platforms,
    // and the cases would no longer mean what they say.
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
    std::fclose(f);
    n_frame::t_file_stream stream;
    ASSERT_FALSE(stream.open(path, 1));
    // The stream carries the last byte itself, so the state stays with the file it belongs to.
    expect_lines(&stream, &stream.last_byte(), c);
    EXPECT_FALSE(stream.close());
    // Closing resets that byte, so a file opened next with the same stream does not start in the
    // middle of an old line.
    EXPECT_EQ(stream.last_byte(), 0);
  }

  std::FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 3000; ++i) std::fputc('a' + i % 26, f);
  std::fputs("\r\ntail", f);
  std::fclose(f);
  n_frame::t_file_stream stream;
  ASSERT_FALSE(stream.open(path, 1));
  char line[n_frame::line_capacity];
  ASSERT_EQ(n_frame::read_line(&stream, &stream.last_byte(), line), 2048u);
  // The letters repeat every 26 bytes and 2046 leaves 18, so the last byte kept must be an s. A
  // shift by one would show another letter.
  EXPECT_EQ(line[2046], 'a' + 2046 % 26);
  // The 953 letters behind the cut and the CR LF are skipped, and the last line is found although
  // no break closes it.
  ASSERT_EQ(n_frame::read_line(&stream, &stream.last_byte(), line), 5u);
  EXPECT_STREQ(line, "tail");
  EXPECT_EQ(n_frame::read_line(&stream, &stream.last_byte(), line), 0u);
  stream.close();
}

}  // namespace
