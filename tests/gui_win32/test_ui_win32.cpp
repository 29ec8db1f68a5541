// The Win32 window's template, its code-page edge and the console's map
// between CP932 bytes and the edit control's UTF-16 units; no display needed.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/tstring.h"
#include "frame/win32/wide.h"
#include "support/current_area.h"
#include "ui/win32/console_map.h"
#include "ui/win32/display_text.h"

namespace {

using n_character::t_string;
using n_ui_win32::t_console_map;

std::wstring shown(const std::string& cp932, char before = 0) {
  n_frame::t_wide out;
  EXPECT_FALSE(n_ui_win32::display_wide_failed(out, cp932.data(), static_cast<std::uint32_t>(cp932.size()), before));
  return out.chars();
}

std::uint32_t characters(const std::string& cp932) {
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < cp932.size(); ++count)
    i += n_ui_win32::character_length(cp932.data() + i, static_cast<std::uint32_t>(cp932.size() - i));
  return count;
}

// ---- template 101 -----------------------------------------------------

// Reads the DLGTEMPLATEEX of resource 101 linked into this program.
class t_template_reader {
 public:
  t_template_reader() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(5));  // RT_DIALOG
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    m_at = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    m_end = m_at ? m_at + SizeofResource(nullptr, found) : nullptr;
  }
  bool found() const { return m_at != nullptr; }
  WORD word() { return take<WORD>(); }
  DWORD dword() { return take<DWORD>(); }
  short coordinate() { return take<short>(); }
  BYTE byte() { return take<BYTE>(); }
  // A text, or "#N" for an ordinal, or "" for none.
  std::wstring name() {
    WORD first = word();
    if (first == 0xFFFF) return L"#" + std::to_wstring(word());
    std::wstring text;
    for (WORD c = first; c != 0 && m_at < m_end; c = word()) text += static_cast<wchar_t>(c);
    return text;
  }
  void align() {
    while (reinterpret_cast<std::uintptr_t>(m_at) % 4 != 0) ++m_at;
  }
  bool exhausted() const { return m_at >= m_end; }

 private:
  template <class T>
  T take() {
    T value{};
    if (m_at + sizeof(T) <= m_end) std::memcpy(&value, m_at, sizeof(T));
    m_at += sizeof(T);
    return value;
  }
  const BYTE* m_at;
  const BYTE* m_end;
};

TEST(DialogTemplate, IsTheConvertersDialogWithItsControlsInTabOrder) {
  t_template_reader t;
  ASSERT_TRUE(t.found());
  EXPECT_EQ(t.word(), 1);       // version
  EXPECT_EQ(t.word(), 0xFFFF);  // extended template
  t.dword();                    // help id
  EXPECT_EQ(t.dword(), static_cast<DWORD>(WS_EX_ACCEPTFILES));
  EXPECT_EQ(t.dword(), static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT));
  WORD count = t.word();
  EXPECT_EQ(t.coordinate(), 0);
  EXPECT_EQ(t.coordinate(), 0);
  EXPECT_EQ(t.coordinate(), 460);
  EXPECT_EQ(t.coordinate(), 166);
  EXPECT_EQ(t.name(), L"");  // no menu
  EXPECT_EQ(t.name(), L"");  // the dialog class
  EXPECT_EQ(t.name(), L"YQTB converter for html");
  EXPECT_EQ(t.word(), 8);  // points
  t.word();                // weight
  t.byte();                // italic
  t.byte();                // character set
  EXPECT_EQ(t.name(), L"MS Shell Dlg");
  ASSERT_EQ(count, 6);

  constexpr DWORD child = WS_CHILD | WS_VISIBLE;
  struct {
    DWORD id;
    const wchar_t* kind;
    const wchar_t* text;
    DWORD style;
    short x, y, width, height;
  } const expected[] = {
      {2, L"button", L"キャンセル", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 402, 144, 50, 14},
      {1001, L"edit", L"",
       child | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 12, 18, 438, 114},
      {0xFFFFFFFF, L"static", L"メッセージ", child | SS_LEFT | WS_GROUP, 12, 6, 31, 8},
      {1, L"button", L"再コンパイル", child | BS_PUSHBUTTON | WS_TABSTOP, 204, 144, 50, 14},
      {1002, L"button", L"開く…", child | BS_PUSHBUTTON | WS_TABSTOP, 12, 144, 50, 14},
      {1003, L"button", L"サイトを開く", child | BS_PUSHBUTTON | WS_TABSTOP, 66, 144, 60, 14},
  };
  for (const auto& c : expected) {
    t.align();
    t.dword();  // help id
    EXPECT_EQ(t.dword(), 0u) << c.id;
    EXPECT_EQ(t.dword(), c.style) << c.id;
    EXPECT_EQ(t.coordinate(), c.x) << c.id;
    EXPECT_EQ(t.coordinate(), c.y) << c.id;
    EXPECT_EQ(t.coordinate(), c.width) << c.id;
    EXPECT_EQ(t.coordinate(), c.height) << c.id;
    EXPECT_EQ(t.dword(), c.id);
    std::wstring kind = t.name();
    CharLowerW(kind.data());
    EXPECT_EQ(kind, c.kind) << c.id;
    EXPECT_EQ(t.name(), c.text) << c.id;
    EXPECT_EQ(t.word(), 0) << c.id;  // no creation data
  }
  t.align();
  EXPECT_TRUE(t.exhausted());
}

// ---- the code-page edge -----------------------------------------------

TEST(DisplayWide, ShowsEachCharacterAsOneUnitAndWhatHasNoFormAsReplacement) {
  struct {
    const char* name;
    std::string cp932;
    std::wstring utf16;
  } const cases[] = {
      {"ascii", "YQTB 1.0", L"YQTB 1.0"},
      {"double byte", "\x96\x7b\x95\x5c", L"本表"},  // 表's trail byte is 0x5C
      {"half-width katakana", "\xb1\xdf", L"\xff71\xff9f"},
      {"no CP932 characters", std::string("\x80\xa0\xfd\xfe\xff", 5), L"\xfffd\xfffd\xfffd\xfffd\xfffd"},
      {"cut lead at the end", "a\x96", L"a\xfffd"},
      {"lead before a non-trail", "\x96 x", L"\xfffd x"},
      {"lead before 0x7F", "\x96\x7f", L"\xfffd\x7f"},
      {"unassigned pair is one replacement", "\x85\x40z", L"\xfffdz"},
      {"line break", "a\r\nb", L"a\r\nb"},
      {"lone CR", "a\rb", L"a\xfffd" L"b"},
      {"lone LF", "a\nb", L"a\xfffd" L"b"},
      {"CR before the break", "a\r\r\n", L"a\xfffd\r\n"},
      {"bad byte beside Japanese on its line", "\x96\x7b\xff\r\n\x96\x7b", L"本\xfffd\r\n本"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.cp932), c.utf16) << c.name;
    EXPECT_EQ(shown(c.cp932).size(), characters(c.cp932)) << c.name;
  }
  // A text that continues a CR before it starts with the break's LF.
  EXPECT_EQ(shown("\nx", '\r'), L"\nx");
  EXPECT_EQ(shown("\nx", 'a'), L"\xfffdx");
}

// A code that stands for a character of a UTF-8 book shows as that
// character, beyond the BMP as a pair of units that the console's map counts.
TEST(DisplayWide, CodesOfTheCurrentAreaShowTheirCharacters) {
  t_current_area current({0x1F600, 0xE9});
  const std::string text = "a\xF9\xFC" "b\xF9\xFB\r\n\xF0\x40";
  EXPECT_EQ(shown(text), L"a\xD83D\xDE00" L"b\xE9\r\n\xE000");
  n_frame::t_wide wide;
  ASSERT_FALSE(wide.assign_failed("\xF9\xFC.png"));
  EXPECT_EQ(std::wstring(wide.chars()), L"\xD83D\xDE00.png");
  t_console_map map;
  t_console_map::t_change change{};
  ASSERT_FALSE(map.update_failed(text.c_str(), change));
  EXPECT_EQ(map.units(), 8u);
  const std::pair<std::int32_t, std::int32_t> byte_units[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {6, 5}, {8, 7}, {10, 8}};
  for (const auto& [byte, unit] : byte_units) EXPECT_EQ(map.unit_of_byte(byte), unit) << byte;
  const std::pair<std::int32_t, std::int32_t> unit_bytes[] = {{1, 1}, {2, 1}, {3, 3}, {5, 6}, {7, 8}, {8, 10}};
  for (const auto& [unit, byte] : unit_bytes) EXPECT_EQ(map.byte_of_unit(unit), byte) << unit;
}

TEST(DroppedName, IsTheExactCp932FormOrHoldsFfWhereACharacterHasNone) {
  struct {
    const wchar_t* name;
    const char* cp932;
  } const cases[] = {
      {L"Z:\\tmp\\本.yqtb", "Z:\\tmp\\\x96\x7b.yqtb"},
      {L"C:\\表\\ｱ.txt", "C:\\\x95\x5c\\\xb1.txt"},
      {L"caf\u00e9.txt", "caf\xff.txt"},          // no look-alike "e"
      {L"C:\\\u00a5.txt", "C:\\\xff.txt"},        // the yen sign is no backslash
      {L"\u301c\uff5e", "\xff\x81\x60"},          // wave dash has no form; full-width tilde has
      {L"\U0001F600.txt", "\xff.txt"},            // one 0xFF for a surrogate pair
      {L"a\xd800" L"b", "a\xff" "b"},             // a lone surrogate
      {L"", ""},
  };
  for (const auto& c : cases) {
    t_string out;
    EXPECT_FALSE(n_ui_win32::dropped_name_failed(out, c.name));
    EXPECT_STREQ(out.text(), c.cp932);
  }
}

// ---- the console's map ----------------------------------------------

// Checks the map after it took text (after old): the change leaves the shown
// text before it alone and the shown rest from it is the new text's; every
// byte and unit maps as a walk over the characters gives it; lines end at CR LF.
void check_update(t_console_map& map, const std::string& old, const std::string& text) {
  SCOPED_TRACE("from \"" + old + "\" to \"" + text + "\"");
  t_console_map::t_change change{};
  ASSERT_FALSE(map.update_failed(text.c_str(), change));
  std::wstring before = shown(old);
  std::wstring after = shown(text);
  if (old == text) {
    EXPECT_FALSE(change.changed);
    return;
  }
  ASSERT_TRUE(change.changed);
  ASSERT_LE(change.unit, before.size());
  ASSERT_LE(change.byte, text.size());
  EXPECT_EQ(before.substr(0, change.unit), after.substr(0, change.unit));
  EXPECT_EQ(characters(text.substr(0, change.byte)), change.unit);
  EXPECT_EQ(shown(text.substr(change.byte), change.byte ? text[change.byte - 1] : 0), after.substr(change.unit));
  EXPECT_EQ(map.units(), after.size());
  EXPECT_EQ(std::string(map.chars()), text);

  std::uint32_t unit = 0;
  std::int32_t lines = 1;
  for (std::uint32_t byte = 0; byte < text.size(); ++unit) {
    std::uint32_t n = n_ui_win32::character_length(text.data() + byte, static_cast<std::uint32_t>(text.size() - byte));
    EXPECT_EQ(map.unit_of_byte(static_cast<std::int32_t>(byte)), static_cast<std::int32_t>(unit)) << byte;
    if (n == 2) {
      EXPECT_EQ(map.unit_of_byte(static_cast<std::int32_t>(byte + 1)), static_cast<std::int32_t>(unit));
    }
    EXPECT_EQ(map.byte_of_unit(static_cast<std::int32_t>(unit)), static_cast<std::int32_t>(byte)) << unit;
    if (text[byte] == '\r' && byte + 1 < text.size() && text[byte + 1] == '\n') ++lines;
    byte += n;
  }
  EXPECT_EQ(map.unit_of_byte(static_cast<std::int32_t>(text.size()) + 5), static_cast<std::int32_t>(unit));
  EXPECT_EQ(map.byte_of_unit(static_cast<std::int32_t>(unit) + 5), static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(map.unit_of_byte(-3), 0);
  EXPECT_EQ(map.line_count(), lines);
}

TEST(ConsoleMap, FollowsTheConsoleThroughLinesStatusLinesAndClearing) {
  // What the dialog does to its console, step by step.
  const std::vector<std::string> steps = {
      "YQTB\x83\x74\x83\x40\x83\x43\x83\x8b:(Z:\\\x96\x7b\\a.yqtb)",
      "YQTB\x83\x74\x83\x40\x83\x43\x83\x8b:(Z:\\\x96\x7b\\a.yqtb)\r\n",
      "YQTB\x83\x74\x83\x40\x83\x43\x83\x8b:(Z:\\\x96\x7b\\a.yqtb)\r\n1",
      "YQTB\x83\x74\x83\x40\x83\x43\x83\x8b:(Z:\\\x96\x7b\\a.yqtb)\r\n12",
      "YQTB\x83\x74\x83\x40\x83\x43\x83\x8b:(Z:\\\x96\x7b\\a.yqtb)\r\n13",
      "YQTB\x83\x74\x83\x40\x83\x43\x83\x8b:(Z:\\\x96\x7b\\a.yqtb)\r\n\x95\x5c\x96\x7b",
      "YQTB\x83\x74\x83\x40\x83\x43\x83\x8b:(Z:\\\x96\x7b\\a.yqtb)\r\n\x95\x5c\x96\x7b\r\n",
      "",
      "x\r\n",
  };
  t_console_map map;
  t_console_map::t_change first{};
  ASSERT_FALSE(map.update_failed("", first));  // the empty control, as the window begins
  EXPECT_TRUE(first.changed);
  std::string old;
  for (const std::string& text : steps) {
    check_update(map, old, text);
    old = text;
  }
}

TEST(ConsoleMap, ShowsAgainWhatTheNextByteChanges) {
  // Pairs whose common part ends where a character's form depends on what follows.
  const std::pair<std::string, std::string> cases[] = {
      {"ab\x96", "ab\x96\x7b"},             // a cut lead becomes a pair
      {"ab\x96\x7b", "ab\x96"},             // and back
      {"ab\x96\x7b", "ab\x96 "},            // a pair becomes a lone lead and a space
      {"line\r", "line\r\n"},               // a lone CR becomes a break
      {"line\r\n", "line\rx"},              // a break becomes a lone CR
      {"a\r\nb\r\nc", "a\r\nb\r\nd"},       // the last line only
      {"a\r\nb\r\nc", "a\r\nx"},            // lines go away
      {"a\r\nb", "a\r\nb\r\n\r\n\r\n"},     // empty lines come
      {"\xff\x85\x40", "\xff\x85\x40\x85"},  // bad bytes before the change
      {"same\r\n", "same\r\n"},             // no change
  };
  for (const auto& c : cases) {
    t_console_map map;
    t_console_map::t_change change{};
    ASSERT_FALSE(map.update_failed(c.first.c_str(), change));
    check_update(map, c.first, c.second);
  }
}

}  // namespace
