// The character classes every text is read by: the edges of CP932's lead,
// trail and single bytes, ASCII's letters and case, percent-encoding.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/characters.h"

namespace {

using namespace n_character;

struct t_byte_class {
  unsigned char byte;
  bool lead;
  bool trail;
  bool single;
};

// Each edge of the three ranges, and the bytes that belong to none.
const t_byte_class k_cp932_edges[] = {
    {0x00, false, false, false}, {0x1F, false, false, false}, {0x20, false, false, true},
    {0x3F, false, false, true},  {0x40, false, true, true},   {0x5C, false, true, true},
    {0x7E, false, true, true},   {0x7F, false, false, false}, {0x80, false, true, false},
    {0x81, true, true, false},   {0x9F, true, true, false},   {0xA0, false, true, false},
    {0xA1, false, true, true},   {0xDF, false, true, true},   {0xE0, true, true, false},
    {0xEF, true, true, false},   {0xF0, true, true, false},   {0xFC, true, true, false},
    {0xFD, false, false, false}, {0xFF, false, false, false},
};

TEST(Characters, Cp932BytesAtEachEdgeOfTheirRanges) {
  for (const t_byte_class& c : k_cp932_edges) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << static_cast<int>(c.byte));
    EXPECT_EQ(is_cp932_lead(c.byte), c.lead);
    EXPECT_EQ(is_cp932_trail(c.byte), c.trail);
    EXPECT_EQ(is_cp932_single(c.byte), c.single);
  }
}

struct t_width_case {
  const char* text;
  std::size_t left;  // 0: the text's own length
  std::uint32_t width;
};

TEST(Characters, ADoubleByteCharacterIsOneWhateverItsSecondByte) {
  const t_width_case cases[] = {
      {"\x95\x5C" "a", 0, 2},  // 0x5C after a lead byte is the character's own, no backslash
      {"\x81\x40", 0, 2},      // the ideographic space
      {"\xFC\xFC", 0, 2},
      {"\x95" "A", 0, 2},      // an ASCII letter may be a trail
      {"\\\x95", 0, 1},        // a backslash of its own
      {"\xA0\x40", 0, 1},      // 0xA0 leads nothing
      {"\xFD\x40", 0, 1},
      {"\xDF\x40", 0, 1},      // half-width katakana stand alone
      {"\x95", 0, 1},          // a lead byte at the end
      {"\x95\x5C", 1, 1},      // its trail beyond what is left
  };
  for (const t_width_case& c : cases) {
    std::size_t left = c.left ? c.left : std::strlen(c.text);
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(cp932_width(c.text, left), c.width);
    if (!c.left) {
      EXPECT_EQ(cp932_width(c.text), c.width);
    }
  }
  // Counted, a pair needs a trail; ended by a NUL, any next byte makes one.
  EXPECT_EQ(cp932_width("\x95\x7F", 2), 1u);
  EXPECT_EQ(cp932_width("\x95\x7F"), 2u);
  EXPECT_EQ(cp932_width("\x95\x3F", 2), 1u);
}

TEST(Characters, AsciiLettersFoldAloneAndNothingBesideThem) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    bool upper = b >= 'A' && b <= 'Z';
    bool lower = b >= 'a' && b <= 'z';
    bool digit = b >= '0' && b <= '9';
    SCOPED_TRACE(b);
    EXPECT_EQ(is_ascii_upper(c), upper);
    EXPECT_EQ(is_ascii_letter(c), upper || lower);
    EXPECT_EQ(is_ascii_digit(c), digit);
    EXPECT_EQ(is_ascii_alnum(c), upper || lower || digit);
    EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(b + 32) : c);
    EXPECT_EQ(ascii_lower(static_cast<unsigned char>(b)), upper ? b + 32 : b);
  }
  EXPECT_TRUE(same_folded("UTF-8", "utf-8"));
  EXPECT_FALSE(same_folded("utf-8", "utf-"));
  EXPECT_FALSE(same_folded("@", "`"));  // 0x40 and 0x60 differ by the case bit alone
  EXPECT_FALSE(same_folded("[", "{"));
  EXPECT_TRUE(same_folded("Content-Length", 14, "content-length", 14));
  EXPECT_FALSE(same_folded("ab", 2, "abc", 3));
  EXPECT_TRUE(begins_folded("CharSet=utf-8", 13, "charset"));
  EXPECT_FALSE(begins_folded("Char", 4, "charset"));
  EXPECT_FALSE(begins_folded("CharSet", 4, "charset"));  // beyond what is left
}

TEST(Characters, PercentEscapesGoBothWays) {
  for (int b = 0; b < 256; ++b) {
    char piece[4];
    percent_escape(static_cast<unsigned char>(b), piece);
    EXPECT_EQ(std::strlen(piece), 3u);
    EXPECT_EQ(percent_unescape(piece, 3), b) << piece;
  }
  char piece[4];
  percent_escape(0x5C, piece);
  EXPECT_STREQ(piece, "%5C");
  percent_escape(0xFF, piece);
  EXPECT_STREQ(piece, "%FF");
  EXPECT_EQ(percent_unescape("%e3", 3), 0xE3);
  EXPECT_EQ(percent_unescape("%E", 2), -1);
  EXPECT_EQ(percent_unescape("%E3", 2), -1);
  EXPECT_EQ(percent_unescape("%G0", 3), -1);
  EXPECT_EQ(percent_unescape("%/0", 3), -1);  // the byte before '0'
  EXPECT_EQ(percent_unescape("%:0", 3), -1);  // the byte after '9'
  EXPECT_EQ(percent_unescape("%`0", 3), -1);  // the byte before 'a'
  EXPECT_EQ(percent_unescape("E3", 2), -1);
  for (unsigned char kept : {'a', 'Z', '0', '9', '-', '.', '_', '~'}) EXPECT_TRUE(is_unreserved(kept)) << kept;
  for (unsigned char escaped : {'/', ':', '%', ' ', '+', '@', '\\', '\x80', '\xFF', '\0'}) {
    EXPECT_FALSE(is_unreserved(escaped)) << static_cast<int>(escaped);
  }
}

}  // namespace
