// The window's conversions and layout arithmetic; no display needed.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "frame/allocator.h"
#include "frame/tstring.h"
#include "support/current_area.h"
#include "ui/gtk/display_text.h"
#include "ui/gtk/layout.h"

namespace {

using n_character::t_string;

// In C++20 a u8 literal is an array of char8_t, which does not convert to const char*. The cast
// lets its bytes be read as plain chars, and no copy is made.
const char* utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

TEST(DialogUnits, ConvertThroughTheBaseUnitsRoundingToNearest) {
  // An x unit is a quarter of the base width and a y unit an eighth of the base height, so 460
  // units at 8 by 17 give 460 * 8 / 4 = 920 and 460 * 17 / 8 = 977.5. Exact halves must go up,
  // which truncating division alone would not do.
  struct {
    int units;
    n_ui_gtk::t_base_units base;
    int x, y;
  } const cases[] = {
      {460, {8, 17}, 920, 978},  // y: 977.5 rounds up
      {166, {8, 17}, 332, 353},  // y: 352.75
      {460, {6, 13}, 690, 748},
      {3, {6, 12}, 5, 5},        // x: 4.5 rounds up; y: 4.5 rounds up
      {1, {6, 12}, 2, 2},        // x: 1.5; y: 1.5
      {0, {6, 13}, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(n_ui_gtk::dialog_x_to_pixels(c.units, c.base), c.x) << c.units;
    EXPECT_EQ(n_ui_gtk::dialog_y_to_pixels(c.units, c.base), c.y) << c.units;
  }
  EXPECT_EQ(n_ui_gtk::base_width_of_letters(416), 8);
  EXPECT_EQ(n_ui_gtk::base_width_of_letters(389), 7);  // whole pixels per pair of letters, halved
}

TEST(DialogTemplate, HoldsTheSixControlsInTabOrder) {
  const n_ui_gtk::t_dialog_template& t = n_ui_gtk::converter_template();
  EXPECT_STREQ(t.caption, "YQTB converter for html");
  EXPECT_EQ(t.width, 460);
  EXPECT_EQ(t.height, 166);
  ASSERT_EQ(t.count, 6);
  struct {
    int id;
    n_ui_gtk::e_control_kind kind;
    int x, y, width, height;
  } const expected[] = {
      {2, n_ui_gtk::kind_default_button, 402, 144, 50, 14},
      {1001, n_ui_gtk::kind_edit, 12, 18, 438, 114},
      {-1, n_ui_gtk::kind_label, 12, 6, 31, 8},
      {1, n_ui_gtk::kind_button, 204, 144, 50, 14},
      {1002, n_ui_gtk::kind_button, 12, 144, 50, 14},
      {1003, n_ui_gtk::kind_button, 66, 144, 60, 14},
  };
  for (int i = 0; i < 6; ++i) {
    const n_ui_gtk::t_template_control& c = t.controls[i];
    EXPECT_EQ(c.id, expected[i].id);
    EXPECT_EQ(c.kind, expected[i].kind);
    EXPECT_EQ(c.x, expected[i].x);
    EXPECT_EQ(c.y, expected[i].y);
    EXPECT_EQ(c.width, expected[i].width);
    EXPECT_EQ(c.height, expected[i].height);
  }
  // The texts are CP932 bytes: キャンセル, メッセージ, 再コンパイル, 開く…, サイトを開く.
  EXPECT_STREQ(template_text(t.controls[0]), "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b");
  EXPECT_STREQ(template_text(t.controls[2]), "\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57");
  EXPECT_STREQ(template_text(t.controls[3]), "\x8d\xc4\x83\x52\x83\x93\x83\x70\x83\x43\x83\x8b");
  EXPECT_STREQ(template_text(t.controls[4]), "\x8a\x4a\x82\xad\x81\x63");
  EXPECT_STREQ(template_text(t.controls[5]), "\x83\x54\x83\x43\x83\x67\x82\xf0\x8a\x4a\x82\xad");
}

// Base units of 8 by 16 make every dialog unit two pixels on both axes.
constexpr n_ui_gtk::t_base_units k_even{8, 16};

// The index is the control's place in the template, not its id: placed(3, ...) is the OK button,
// whose id is 1.
n_ui_gtk::t_rect placed(int index, int width, int height, n_ui_gtk::t_base_units base = k_even) {
  const n_ui_gtk::t_dialog_template& t = n_ui_gtk::converter_template();
  return n_ui_gtk::place_control(t, t.controls[index], width, height, base);
}

TEST(DialogLayout, TheTemplateSizeGivesTheTemplateAndOnlyTheConsoleChangesSize) {
  const n_ui_gtk::t_dialog_template& t = n_ui_gtk::converter_template();
  const n_ui_gtk::t_base_units bases[] = {k_even, {7, 15}, {13, 27}};
  // The uneven bases show that position and size must be converted separately. At 7 by 15, Close
  // has x 402 * 7 / 4 = 703.5, so 704, and width 87.5, so 88, ending at 792. Converting its right
  // edge of 452 units would give 791 and a width one pixel short.
  for (const auto& base : bases) {
    int width = n_ui_gtk::dialog_x_to_pixels(t.width, base);
    int height = n_ui_gtk::dialog_y_to_pixels(t.height, base);
    for (int i = 0; i < t.count; ++i) {
      const n_ui_gtk::t_template_control& c = t.controls[i];
      n_ui_gtk::t_rect r = placed(i, width, height, base);
      EXPECT_EQ(r.x, n_ui_gtk::dialog_x_to_pixels(c.x, base)) << c.id;
      EXPECT_EQ(r.y, n_ui_gtk::dialog_y_to_pixels(c.y, base)) << c.id;
      EXPECT_EQ(r.width, n_ui_gtk::dialog_x_to_pixels(c.width, base)) << c.id;
      EXPECT_EQ(r.height, n_ui_gtk::dialog_y_to_pixels(c.height, base)) << c.id;
    }
  }
}

TEST(DialogLayout, ControlsKeepTheirPlacesAsTheAreaGrowsAndShrinks) {
  // Template order: Close (2), console (1001), label (-1), OK (1), Open (1002),
  // Open site (1003); template 920 by 332.
  struct {
    int width, height;
    n_ui_gtk::t_rect close, console, label, ok, open, open_site;
  } const cases[] = {
      {920, 332, {804, 288, 100, 28}, {24, 36, 876, 228}, {24, 12, 62, 16}, {408, 288, 100, 28}, {24, 288, 100, 28},
       {132, 288, 120, 28}},
      {1120, 452, {1004, 408, 100, 28}, {24, 36, 1076, 348}, {24, 12, 62, 16}, {508, 408, 100, 28}, {24, 408, 100, 28},
       {132, 408, 120, 28}},
      {640, 250, {524, 206, 100, 28}, {24, 36, 596, 146}, {24, 12, 62, 16}, {268, 206, 100, 28}, {24, 206, 100, 28},
       {132, 206, 120, 28}},
  };
  for (const auto& c : cases) {
    const n_ui_gtk::t_rect* expected[] = {&c.close, &c.console, &c.label, &c.ok, &c.open, &c.open_site};
    for (int i = 0; i < 6; ++i) {
      n_ui_gtk::t_rect r = placed(i, c.width, c.height);
      EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.width, r.height}),
                (std::array<int, 4>{expected[i]->x, expected[i]->y, expected[i]->width, expected[i]->height}))
          << c.width << "x" << c.height << " control " << i;
    }
  }
}

TEST(DialogLayout, TheMinimumIsWhereTheButtonsMeetOrTheConsoleReachesItsLeast) {
  const n_ui_gtk::t_dialog_template& t = n_ui_gtk::converter_template();
  n_ui_gtk::t_rect least = n_ui_gtk::minimum_client(t, k_even);
  // The OK button, which keeps to the centre, begins where Open site ends (it
  // would meet Close only further in); the console is 40 units (80 pixels) high.
  EXPECT_EQ(least.width, 607);
  EXPECT_EQ(least.height, 184);
  EXPECT_EQ(placed(5, 607, 184).x + placed(5, 607, 184).width, placed(3, 607, 184).x);
  EXPECT_GT(placed(5, 606, 184).x + placed(5, 606, 184).width, placed(3, 606, 184).x);
  EXPECT_LT(placed(3, 607, 184).x + placed(3, 607, 184).width, placed(0, 607, 184).x);
  EXPECT_EQ(placed(1, 607, 184).height, 80);

  struct {
    int limit_width, limit_height;
    int width, height;
  } const openings[] = {
      {4000, 3000, 920, 332},  // the template's size
      {640, 300, 640, 300},    // a small work area
      {200, 100, 607, 184},    // never below the minimum
  };
  for (const auto& o : openings) {
    n_ui_gtk::t_rect r = n_ui_gtk::opening_client(t, k_even, o.limit_width, o.limit_height);
    EXPECT_EQ(r.width, o.width) << o.limit_width;
    EXPECT_EQ(r.height, o.height) << o.limit_height;
  }
}

TEST(ConsoleDisplay, OneViewLinePerConsoleLine) {
  // A literal such as "\x80" "a" is split because a hex escape takes in every hex digit that
  // follows it.
  struct {
    const char* cp932;
    const char* shown;
  } const cases[] = {
      {"", ""},
      {"a\r\nb", "a\nb"},
      {"a\r\n", "a\n"},
      {"\x96\x7b\r\n\x95\x5c", utf8(u8"本\n表")},  // a trail byte 0x5C stays part of its character
      {"x\ry\nz", utf8(u8"x\uFFFDy\uFFFDz")},       // lone CR and LF are no line breaks
      {"\x96\r\nA", utf8(u8"\uFFFD\nA")},           // a lead byte cut at the end of its line
      {"\x80" "a", utf8(u8"\uFFFDa")},
  };
  for (const auto& c : cases) {
    t_string out;
    EXPECT_FALSE(n_ui_gtk::console_display_failed(out, c.cp932, static_cast<std::uint32_t>(n_character::text_len(c.cp932))));
    EXPECT_STREQ(out.text(), c.shown) << testing::PrintToString(c.cp932);
  }
}

// A code that stands for a character of a UTF-8 book shows as that character.
TEST(ConsoleDisplay, CodesOfTheCurrentAreaShowTheirCharacters) {
  t_current_area current({0x1F600, 0x301C});
  t_string out;
  EXPECT_FALSE(n_ui_gtk::console_display_failed(out, "\xF9\xFC\r\n\xF9\xFB\xF0\x40", 8));
  EXPECT_STREQ(out.text(), utf8(u8"\U0001F600\n\u301C\uE000"));
}

TEST(DroppedNames, BecomeCp932OrAByteNoNameHolds) {
  // A character that is valid UTF-8 but has no usable form gives one 0xFF however many bytes it
  // had, as the four-byte emoji shows, while a broken sequence gives one for each stray byte. The
  // backslash rule applies to characters, not to converted bytes: 表 becomes 0x95 0x5C and is kept.
  struct {
    const char* name;
    const char* cp932;
  } const cases[] = {
      {"/tmp/a.txt", "/tmp/a.txt"},
      {utf8(u8"/tmp/本/表示.txt"), "/tmp/\x96\x7b/\x95\x5c\x8e\xa6.txt"},
      {utf8(u8"/tmp/\U0001F600.txt"), "/tmp/\xff.txt"},  // no CP932 form
      {utf8(u8"/tmp/\u00A5"), "/tmp/\xff"},              // would fold into a backslash
      {"/tmp/a\\b", "/tmp/a\xff" "b"},                    // a backslash cannot be named inside
      {"/tmp/\xE6x", "/tmp/\xff" "x"},                   // not UTF-8
      {"/tmp/\xE6\x9C", "/tmp/\xff\xff"},                // cut at the end
  };
  for (const auto& c : cases) {
    t_string out;
    EXPECT_FALSE(n_ui_gtk::local_name_to_cp932_failed(out, c.name));
    EXPECT_STREQ(out.text(), c.cp932) << c.name;
  }
}

TEST(DroppedNames, ExhaustedMemoryGivesNoNameRatherThanPartOfOne) {
  const char* name = utf8(u8"/tmp/\U0001F600/本.txt");  // takes the character-by-character way
  t_string out;
  std::uint64_t before = n_memory::t_allocator::allocations();
  ASSERT_FALSE(n_ui_gtk::local_name_to_cp932_failed(out, name));
  ASSERT_STREQ(out.chars(), "/tmp/\xff/\x96\x7b.txt");
  // The undisturbed run tells how many allocations the conversion makes, so the loop can refuse
  // each of them in turn. With a count of zero the loop would test nothing.
  std::uint64_t used = n_memory::t_allocator::allocations() - before;
  ASSERT_GT(used, 0u);
  unsigned refused = 0;
  for (unsigned n = 1; n <= used; ++n) {
    t_string attempt;
    n_memory::t_allocator::fail_nth(n);
    bool failed = n_ui_gtk::local_name_to_cp932_failed(attempt, name);
    // The refusal is lifted before the result is looked at, so it cannot strike anything but the
    // conversion.
    n_memory::t_allocator::fail_nth(0);
    std::string_view text = attempt.text();
    if (failed) {
      ++refused;
      EXPECT_TRUE(text.empty()) << n;
    } else {
      // A character whose conversion failed shows as 0xFF; none is lost.
      const char* pieces[] = {"/", "t", "m", "p", "/", "\xff", "/", "\x96\x7b", ".", "t", "x", "t"};
      // Each expected piece must be next in the text, either as itself or as a single 0xFF in its
      // place. If 本 fails, "/tmp/\xff/\xff.txt" still passes, one 0xFF standing for its two bytes.
      // If the "m" were missing, the next byte would be "p", neither form would match, and whole
      // would stay false.
      std::string_view rest = text;
      bool whole = true;
      for (const char* piece : pieces) {
        if (rest.starts_with(piece)) rest.remove_prefix(std::string_view(piece).size());
        else if (rest.starts_with('\xff')) rest.remove_prefix(1);
        else whole = false;
      }
      // The text must also be used up, or extra bytes after the last piece would go unnoticed.
      EXPECT_TRUE(whole && rest.empty()) << n;
    }
  }
  EXPECT_GT(refused, 0u);  // a failed append is among them
}

}  // namespace
