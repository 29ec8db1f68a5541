// Tests of the CP932 edge: conversions both ways and their failures.
#include <gtest/gtest.h>

#include <string>

#include "files/codepage.h"
#include "support/current_area.h"

using n_character::t_string;
using n_files::from_os_name_failed;
using n_files::to_display_utf8_failed;
using n_files::to_os_path_failed;

namespace {
const char* u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The OS form of a path written with "/": on Windows the backslash separates.
std::string os_separators(std::string text) {
#ifdef _WIN32
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
#endif
  return text;
}

#ifdef _WIN32
constexpr bool k_windows = true;
#else
constexpr bool k_windows = false;
#endif
}  // namespace

TEST(Codepage, LiteralsOfThisSuiteAreCp932) {
  // Characters whose second byte is 0x5C, the cases the splitters must respect.
  EXPECT_STREQ("表", "\x95\x5C");
  EXPECT_STREQ("ソ", "\x83\x5C");
  EXPECT_STREQ("能", "\x94\x5C");
  EXPECT_STREQ("ｱ", "\xB1");
}

TEST(Codepage, OsPaths) {
  struct {
    const char* cp932;
    const char* utf8;  // null: no OS form
  } cases[] = {
      {"C:\\a\\b", "C:/a/b"},
      {"/home/u/pic\\a.png", "/home/u/pic/a.png"},
      {"/tmp/表\\ソ.txt", u8(u8"/tmp/表/ソ.txt")},
      {"\\\\表\\\\", u8(u8"//表//")},
      {"~ab", "~ab"},
      {"ｱ", u8(u8"ｱ")},
      {"", ""},
      {"a\x80", nullptr},          // not CP932
      {"a\xFD", nullptr},
      {"a\x95", nullptr},          // cut double-byte character
      {"a\x95\x20", nullptr},      // lead byte without a second byte
      {nullptr, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cp932 ? c.cp932 : "(null)");
    t_string out;
    bool failed = to_os_path_failed(out, c.cp932);
    EXPECT_EQ(failed, c.utf8 == nullptr);
    if (c.utf8) EXPECT_STREQ(out.chars(), os_separators(c.utf8).c_str());
    else EXPECT_EQ(out.chars(), nullptr);
  }
}

TEST(Codepage, NamesFromTheOs) {
  struct {
    const char* utf8;
    const char* cp932;  // null: cannot be named inside the system
  } cases[] = {
      {u8(u8"表紙.html"), "表紙.html"},
      {u8(u8"ソフト"), "ソフト"},
      // On Windows "/" separates as well.
      {"/home/u/book.txt", k_windows ? nullptr : "/home/u/book.txt"},
      {".hidden", ".hidden"},
      {"", ""},
      {"a\\b", nullptr},               // would split into two components
      {"..\\..\\x", nullptr},
      {u8(u8"a¥b"), nullptr},          // CP932 folds U+00A5 into 0x5C
      {u8(u8"smile\U0001F600"), nullptr},  // no CP932 form
      {"bad\xFF", nullptr},            // not UTF-8
      {"cut\xE8\xA1", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    t_string out;
    bool failed = from_os_name_failed(out, c.utf8);
    EXPECT_EQ(failed, c.cp932 == nullptr);
    if (c.cp932) EXPECT_STREQ(out.chars(), c.cp932);
    else EXPECT_EQ(out.chars(), nullptr);
  }
}

TEST(Codepage, DisplayReplacesOnlyWhatIsBroken) {
  struct {
    const char* cp932;
    std::uint32_t length;
    const char* utf8;
  } cases[] = {
      {"表紙 ｱ~\\", 8, u8(u8"表紙 ｱ~\\")},
      {"a\x80" "b", 3, u8(u8"a\uFFFDb")},
      {"\xFD\xFE\xFF", 3, u8(u8"\uFFFD\uFFFD\uFFFD")},
      {"ab\x95", 3, u8(u8"ab\uFFFD")},               // cut at the end
      {"\x95 x", 3, u8(u8"\uFFFD x")},                // lead byte, then a space that is kept
      {"\x85\x40z", 3, u8(u8"\uFFFDz")},              // a well-formed pair with no character
      {"\x1B[0m\t", 5, "\x1B[0m\t"},
      {"表紙", 2, u8(u8"表")},                          // only the given length
      {"", 0, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cp932);
    t_string out;
    EXPECT_FALSE(to_display_utf8_failed(out, c.cp932, c.length));
    EXPECT_STREQ(out.chars(), c.utf8);
  }
  t_string out;
  EXPECT_FALSE(to_display_utf8_failed(out, "表"));
  EXPECT_STREQ(out.chars(), u8(u8"表"));
  EXPECT_FALSE(to_display_utf8_failed(out, nullptr));
  EXPECT_STREQ(out.chars(), "");
}

TEST(Codepage, Utf8ToCp932IsStrict) {
  using n_files::fault_invalid;
  using n_files::fault_unrepresentable;
  struct {
    const char* title;
    std::string utf8;
    std::string cp932;  // the substitute is 〓
    std::uint32_t faults;
  } cases[] = {
      {"ASCII", "$name=Aki", "$name=Aki", 0},
      {"Japanese", u8(u8"表紙のソ、ｱ"), "表紙のソ、ｱ", 0},
      {"fullwidth tilde", u8(u8"\uFF5E"), "～", 0},
      {"empty", "", "", 0},
      {"emoji", u8(u8"a\U0001F600b"), "a〓b", fault_unrepresentable},
      {"copyright sign", u8(u8"©2024"), "〓2024", fault_unrepresentable},
      // Forms that would come back as other characters.
      {"yen sign is not a backslash", u8(u8"¥100"), "〓100", fault_unrepresentable},
      {"wave dash is not the fullwidth tilde", u8(u8"\u301C"), "〓", fault_unrepresentable},
      {"minus sign", u8(u8"\u2212"), "〓", fault_unrepresentable},
      {"broken byte", "a\xFF" "b", "a〓b", fault_invalid},
      {"cut character", std::string(u8(u8"森")) + "\xE6\xA3", "森〓", fault_invalid},
      {"cut character before ASCII", "\xE6\xA3x", "〓x", fault_invalid},
      {"surrogate", "\xED\xA0\x80", "〓〓〓", fault_invalid},
      {"both", std::string(u8(u8"\U0001F600")) + "\xFF", "〓〓", fault_unrepresentable | fault_invalid},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.title);
    n_frame::t_array<unsigned char> out;
    out.insert(0, reinterpret_cast<const unsigned char*>("<"), 1);
    std::uint32_t faults = n_files::utf8_to_cp932(out, c.utf8.data(), static_cast<std::uint32_t>(c.utf8.size()));
    EXPECT_EQ(faults, c.faults);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.buffer()), out.count()), "<" + c.cp932)
        << "appended after what out held";
  }
}

// The log of a text converted in parts: each fault where it lies, the
// characters counting on from part to part, a run of ill-formed sequences
// one fault; and the code points of the characters named.
TEST(Codepage, Utf8ToCp932LogsEachFaultWithItsColumn) {
  n_files::t_fault_log log;
  n_frame::t_array<unsigned char> out;
  std::string first = u8(u8"ab森"), second = std::string("\xFF\xFE") + u8(u8"\U0001F600©x");
  n_files::utf8_to_cp932(out, first.data(), static_cast<std::uint32_t>(first.size()), &log);
  EXPECT_EQ(log.characters, 3u);
  EXPECT_EQ(log.faults.count(), 0u);
  n_files::utf8_to_cp932(out, second.data(), static_cast<std::uint32_t>(second.size()), &log);
  EXPECT_EQ(log.characters, 8u);
  ASSERT_EQ(log.faults.count(), 3u);
  const n_files::t_char_fault& run = log.faults[0];
  EXPECT_EQ(run.column, 3u);
  EXPECT_EQ(run.span, 2u);
  EXPECT_EQ(run.kind, n_files::fault_invalid);
  EXPECT_EQ(run.count, 2u);
  EXPECT_EQ(run.bytes[1], 0xFE);
  EXPECT_EQ(log.faults[1].column, 5u);
  EXPECT_EQ(n_files::utf8_code_point(log.faults[1].bytes, log.faults[1].count), 0x1F600u);
  EXPECT_EQ(n_files::utf8_code_point(log.faults[2].bytes, log.faults[2].count), 0xA9u);
  EXPECT_EQ(log.faults[2].column, 6u);

  // A run longer than the bytes kept: all counted, the first eight kept.
  log.clear();
  std::string long_run(12, '\xFF');
  n_files::utf8_to_cp932(out, long_run.data(), 12, &log);
  ASSERT_EQ(log.faults.count(), 1u);
  EXPECT_EQ(log.faults[0].count, 12u);
  EXPECT_EQ(log.faults[0].span, 12u);
  EXPECT_EQ(log.characters, 12u);
}

TEST(Codepage, Cp932ToUtf8CountsWhatIsBroken) {
  t_string out;
  std::uint32_t bad = 7;
  EXPECT_FALSE(n_files::cp932_to_utf8_failed(out, "[表紙へ]", 8, bad));
  EXPECT_STREQ(out.chars(), u8(u8"[表紙へ]"));
  EXPECT_EQ(bad, 0u);
  EXPECT_FALSE(n_files::cp932_to_utf8_failed(out, "a\x80\x95", 3, bad));
  EXPECT_STREQ(out.chars(), u8(u8"a\uFFFD\uFFFD"));
  EXPECT_EQ(bad, 2u);
}

// Whole paths given by the user: on Windows both separators are the
// backslash inside the system; on POSIX a backslash cannot be named.
TEST(Codepage, PathsFromTheOs) {
  struct {
    const char* utf8;
    const char* posix;    // null: refused
    const char* windows;
  } cases[] = {
      {u8(u8"/tmp/森/表紙.yqtb"), "/tmp/森/表紙.yqtb", "\\tmp\\森\\表紙.yqtb"},
      {"C:\\book\\a.yqtb", nullptr, "C:\\book\\a.yqtb"},
      {u8(u8"C:/書類/a.yqtb"), "C:/書類/a.yqtb", "C:\\書類\\a.yqtb"},
      {u8(u8"/tmp/\uD55C.yqtb"), nullptr, nullptr},  // no CP932 form
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const char* expected = k_windows ? c.windows : c.posix;
    t_string out;
    EXPECT_EQ(n_files::from_os_path_failed(out, c.utf8), expected == nullptr);
    if (expected) {
      EXPECT_STREQ(out.chars(), expected);
    }
  }
}

// Every way from CP932 back to the OS and to the eye gives the character that
// a code of the user-defined area stands for in the current area; the codes
// that stand for none, and the plain conversion of a text that is no book's,
// keep the table's own characters.
TEST(Codepage, CodesOfTheCurrentAreaComeBackAsTheirCharacters) {
  t_current_area current;
  t_string converted;
  n_frame::t_array<unsigned char> cp932;
  // Beyond the BMP, a ZWJ sequence, a variation selector, a combining mark, the yen sign.
  const std::string book = u8(u8"\U00020B9F \U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F e\u0301 ¥ \uE000");
  EXPECT_EQ(n_files::utf8_to_cp932(cp932, book.data(), static_cast<std::uint32_t>(book.size()), nullptr, &current.area()),
            0u);
  cp932.push_back(0);
  const char* text = reinterpret_cast<const char*>(cp932.buffer());
  EXPECT_FALSE(to_display_utf8_failed(converted, text));
  EXPECT_TRUE(book == converted.chars()) << converted.chars();
  std::uint32_t bad = 0;
  EXPECT_FALSE(n_files::cp932_to_utf8_failed(converted, text, static_cast<std::uint32_t>(cp932.count() - 1), bad));
  EXPECT_TRUE(book == converted.chars());
  EXPECT_EQ(bad, 0u);

  EXPECT_FALSE(n_files::plain_cp932_to_utf8_failed(converted, "\xF9\xFC\xF0\x40", 4, bad));
  EXPECT_STREQ(converted.chars(), u8(u8"\uE757\uE000")) << "the table's own characters";

  // A name: the separators the splitter sees, the characters the book gave.
  std::string name = u8(u8"caf\u00E9\\\u00A5100.png");
  cp932.clear();
  n_files::utf8_to_cp932(cp932, name.data(), static_cast<std::uint32_t>(name.size()), nullptr, &current.area());
  cp932.push_back(0);
  EXPECT_FALSE(to_os_path_failed(converted, reinterpret_cast<const char*>(cp932.buffer())));
  EXPECT_TRUE(converted.chars() == os_separators(u8(u8"caf\u00E9/\u00A5100.png"))) << converted.chars();

  n_frame::set_current_user_area(nullptr);
  EXPECT_FALSE(to_display_utf8_failed(converted, "\xF9\xFC"));
  EXPECT_STREQ(converted.chars(), u8(u8"\uE757")) << "no compile, no other character";
}

// A template of a Shift_JIS site holds what CP932 lacks as character references.
TEST(Codepage, ReferencesForWhatCp932Lacks) {
  n_frame::t_array<unsigned char> out;
  const std::string utf8 = u8(u8"森 \U0001F600 ¥ \u2014 ~");
  EXPECT_EQ(n_files::utf8_to_cp932_references(out, utf8.data(), static_cast<std::uint32_t>(utf8.size())), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.buffer()), out.count()), "森 &#128512; &#165; &#8212; ~");
}
