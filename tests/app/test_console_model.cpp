// Tests of the console model: lines, selection and replacement as an edit control does them.
#include "app/dialog/console_model.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "frame/allocator.h"

namespace {

using n_app::n_dialog::t_console_model;

// Checks the text model behind the console without a window. set_text_failed replaces the whole
// text and answers true when it could not; line starts, selection and caret are byte indexes into
// that text. Setting a text moves the caret back to its start, so the tests that select set the
// text first. The last test makes an allocation fail through a switch shared by the whole program,
// which it has to turn off again.
struct t_lines_case {
  const char* text;
  std::initializer_list<std::int32_t> starts;  // start of every line, in order
};

// Only the pair CR LF separates lines; lone CR and LF, and a CP932 trail byte
// 0x5C before CR LF, are ordinary characters.
const t_lines_case k_lines_cases[] = {
    {"", {0}},
    {"abc", {0}},
    {"a\r\nb", {0, 3}},
    {"a\r\n", {0, 3}},
    {"\r\n\r\n", {0, 2, 4}},
    {"a\rb\nc", {0}},
    {"\n\r", {0}},
    {"a\r\r\nb", {0, 4}},
    {"\x95\x5c\r\n\x83\x81", {0, 4}},
};

TEST(ConsoleModel, LinesAndTheirStarts) {
  // In the case a CR CR LF b, the first CR is an ordinary character at 1 and the pair stands at 2
  // and 3, so the second line starts at 4.
  for (const t_lines_case& c : k_lines_cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    t_console_model console;
    console.set_text_failed(c.text);
    ASSERT_EQ(console.line_count(), static_cast<std::int32_t>(c.starts.size()));
    std::int32_t line = 0;
    for (std::int32_t start : c.starts) {
      EXPECT_EQ(console.line_start(line), start) << "line " << line;
      EXPECT_EQ(console.line_of(start), line);
      ++line;
    }
    EXPECT_EQ(console.line_start(line), -1);
    EXPECT_EQ(console.line_start(-1), -1);
  }
}

TEST(ConsoleModel, LineOfAnIndexInsideABreakBelongsToTheLineBefore) {
  t_console_model console;
  console.set_text_failed("ab\r\ncd\r\n");
  EXPECT_EQ(console.line_of(2), 0);  // at CR
  EXPECT_EQ(console.line_of(3), 0);  // between CR and LF
  EXPECT_EQ(console.line_of(4), 1);
  // 8 is the length: the text ends in a break, so an empty third line starts there.
  EXPECT_EQ(console.line_of(8), 2);
  EXPECT_EQ(console.line_of(100), 2);  // clamped to the end
}

TEST(ConsoleModel, TextCopiesAtMostCapacityMinusOne) {
  t_console_model console;
  console.set_text_failed("abcdef");
  char buffer[8];
  // The capacity includes the NUL: 7 holds the six characters whole, 4 cuts them to abc, 1 has
  // room for the NUL alone.
  struct {
    std::uint32_t capacity;
    const char* expected;
  } const cases[] = {{8, "abcdef"}, {7, "abcdef"}, {4, "abc"}, {1, ""}};
  for (const auto& c : cases) {
    // Overwrites the NUL left by the case before, which could otherwise end the new text in its
    // place.
    for (char& b : buffer) b = 'x';
    EXPECT_EQ(console.text(buffer, c.capacity), n_character::text_len(c.expected));
    EXPECT_STREQ(buffer, c.expected);
  }
  buffer[0] = 'x';
  EXPECT_EQ(console.text(buffer, 0), 0u);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(console.text(nullptr, 8), 0u);
}

TEST(ConsoleModel, EmptyTextReadsAsEmptyAndHasOneLine) {
  t_console_model console;
  EXPECT_STREQ(console.chars(), "");
  EXPECT_EQ(console.line_count(), 1);
  console.set_text_failed("x\r\n");
  console.set_text_failed(nullptr);
  EXPECT_STREQ(console.chars(), "");
  EXPECT_EQ(console.length(), 0u);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(console.text(buffer, 4), 0u);
  EXPECT_STREQ(buffer, "");
}

TEST(ConsoleModel, SelectionFollowsTheEditControl) {
  t_console_model console;
  console.set_text_failed("ab\r\ncd");  // 6 bytes
  struct {
    std::int32_t start, end;
    std::int32_t low, high, caret;
  } const cases[] = {
      {4, 4, 4, 4, 4},    // empty range: the caret
      {1, 5, 1, 5, 5},
      {5, 1, 1, 5, 1},    // the caret stays at the end given, the lower one
      {0, -1, 0, 6, 6},   // all
      {2, 100, 2, 6, 6},  // clamped
  };
  for (const auto& c : cases) {
    console.select(c.start, c.end);
    EXPECT_EQ(console.selection_start(), c.low);
    EXPECT_EQ(console.selection_end(), c.high);
    EXPECT_EQ(console.caret(), c.caret);
  }
  console.select(1, 5);
  console.select(-1, 0);  // removes the selection, the caret stays
  EXPECT_EQ(console.selection_start(), 5);
  EXPECT_EQ(console.selection_end(), 5);
  // The caret at 5 is past the break at 2 and 3, so it is on the second line.
  EXPECT_EQ(console.caret_line(), 1);
}

TEST(ConsoleModel, SettingTextCollapsesTheSelectionToTheStart) {
  t_console_model console;
  console.set_text_failed("one\r\ntwo\r\n");
  console.select(10, 10);
  EXPECT_EQ(console.caret_line(), 2);
  // The new text begins with the old one, yet the caret goes back to 0: whoever appends by setting
  // the whole text must move the caret again.
  console.set_text_failed("one\r\ntwo\r\nthree");
  EXPECT_EQ(console.caret(), 0);
  EXPECT_EQ(console.selection_end(), 0);
  EXPECT_EQ(console.caret_line(), 0);
}

TEST(ConsoleModel, ExhaustedMemoryKeepsTheOldText) {
  t_console_model console;
  ASSERT_FALSE(console.set_text_failed("old\r\n"));
  console.select(5, 5);
  char big[200];
  for (char& b : big) b = 'n';
  big[199] = 0;
  n_memory::t_allocator::fail_nth(1);
  bool replaced = !console.set_text_failed(big);
  // Switched off before the checks, so that the second set_text_failed below gets its memory.
  n_memory::t_allocator::fail_nth(0);
  EXPECT_FALSE(replaced);
  EXPECT_STREQ(console.chars(), "old\r\n");
  EXPECT_EQ(console.caret(), 5);
  EXPECT_FALSE(console.set_text_failed(big));
  EXPECT_EQ(console.length(), 199u);
}

}  // namespace
