// Tests of t_string and the text routines.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "frame/allocator.h"
#include "frame/tstring.h"

using n_character::t_string;
using namespace n_character;

namespace {

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// A string that was never assigned differs from one holding "": it has no buffer, and it does not
// even equal the empty text, although its length is 0.
TEST(String, NeverAssignedIsNullAndEmpty) {
  t_string s;
  EXPECT_EQ(s.chars(), nullptr);
  EXPECT_EQ(s.buffer_size(), 0u);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_FALSE(s.equals(""));
  EXPECT_FALSE(s.equals(nullptr));
  EXPECT_TRUE(s.differs("x"));
}

// The capacity is the smallest multiple of 64 that holds the text and its NUL. So 63 characters
// fit in 64 bytes, while 64 characters need 65 bytes and get 128.
TEST(String, CapacityGrowsByWholeBlocks) {
  struct l_case {
    int length;
    unsigned capacity;
  } cases[] = {{0, 64}, {1, 64}, {63, 64}, {64, 128}, {100, 128}, {127, 128}, {128, 192}};
  for (auto c : cases) {
    t_string s(repeat('x', c.length).c_str());
    EXPECT_EQ(s.buffer_size(), c.capacity) << c.length;
    EXPECT_EQ(s.length(), static_cast<unsigned>(c.length));
  }
  // Null is taken as the empty text here, which gives a buffer of one block.
  t_string null_text(nullptr);
  EXPECT_EQ(null_text.buffer_size(), 64u);
  EXPECT_STREQ(null_text.chars(), "");
}

TEST(String, AssignNeverShrinksAppendGrowsToTheNextBlock) {
  t_string s(repeat('a', 100).c_str());
  // 100 characters sat in 128 bytes; 130 and the NUL need 131, which rounds up to 192. The short
  // text assigned afterwards keeps that buffer.
  s.append(repeat('b', 30).c_str());
  EXPECT_EQ(s.buffer_size(), 192u);
  EXPECT_EQ(s.length(), 130u);
  s.assign("");
  EXPECT_EQ(s.buffer_size(), 192u);
  EXPECT_STREQ(s.chars(), "");
}

TEST(String, ReserveKeepAndNoKeep) {
  t_string s("hello");
  // The size asked for is in bytes and rounds up to whole blocks: 200 becomes 256.
  EXPECT_NE(s.reserve(200, true), nullptr);
  EXPECT_EQ(s.buffer_size(), 256u);
  EXPECT_STREQ(s.chars(), "hello");
  // The grown part is filled with zeros up to the end of the buffer, not just closed with one NUL.
  for (unsigned i = 5; i < 256; ++i) ASSERT_EQ(s.chars()[i], 0);
  s.reserve(10, true);  // keep shrinks to exactly one block
  EXPECT_EQ(s.buffer_size(), 64u);
  EXPECT_STREQ(s.chars(), "hello");
  s.reserve(10, false);  // without keep: empty, never shrunk
  EXPECT_EQ(s.buffer_size(), 64u);
  EXPECT_STREQ(s.chars(), "");
  // Asking for 0 bytes gives the buffer back and returns the string to its never assigned state,
  // so null is the expected result here, not a failure.
  EXPECT_EQ(s.reserve(0, false), nullptr);
  EXPECT_EQ(s.buffer_size(), 0u);
  EXPECT_EQ(s.chars(), nullptr);
}

TEST(String, ReserveWithKeepCutsAndTerminates) {
  t_string s(repeat('z', 100).c_str());
  // The size includes the NUL: 64 bytes are exactly one block and leave room for 63 of the 100
  // characters.
  s.reserve(64, true);
  EXPECT_EQ(s.buffer_size(), 64u);
  EXPECT_EQ(s.length(), 63u);
}

TEST(String, PrefixAssignAndAppend) {
  t_string s;
  s.assign("abcdef", 3);
  EXPECT_STREQ(s.chars(), "abc");
  s.assign("ab", 5);
  EXPECT_STREQ(s.chars(), "ab");
  // The text ends at its first 0 byte within the count.
  t_string early;
  early.assign("a\0bc", 4);
  EXPECT_STREQ(early.chars(), "a");
  for (unsigned i = 1; i < early.buffer_size(); ++i) ASSERT_EQ(early.chars()[i], 0);
  t_string all;
  all.assign("whole", UINT32_MAX);  // "all of it" must not ask for 4 GiB
  EXPECT_STREQ(all.chars(), "whole");
  EXPECT_EQ(all.buffer_size(), 64u);
  s.append(nullptr);
  EXPECT_STREQ(s.chars(), "ab");
  t_string fresh;
  fresh.append("xyz");
  EXPECT_STREQ(fresh.chars(), "xyz");
  EXPECT_EQ(fresh.buffer_size(), 64u);
}

// The copy is sized by the text and not by the source's capacity: 300 characters had needed 320
// bytes, but "ab" fits in one block.
TEST(String, CopyHasItsOwnBufferSizedByTheText) {
  t_string big(repeat('q', 300).c_str());
  big.assign("ab");
  t_string copy(big);
  EXPECT_EQ(big.buffer_size(), 320u);
  EXPECT_EQ(copy.buffer_size(), 64u);
  EXPECT_NE(copy.chars(), big.chars());
  EXPECT_TRUE(copy.equals("ab"));
}

TEST(String, AssigningOrAppendingItsOwnTextKeepsIt) {
  t_string s("abcdef");
  // The source lies inside the string's own buffer, so the characters move down over themselves
  // and must not be cleared or overwritten before they are read.
  s.assign(s.chars() + 2);
  EXPECT_STREQ(s.chars(), "cdef");
  // The appended text begins where the string begins, and its NUL is the first byte to be
  // overwritten. The length has to be known before copying, or the end would never be found.
  s.append(s.chars());
  EXPECT_STREQ(s.chars(), "cdefcdef");
  s = s;
  EXPECT_STREQ(s.chars(), "cdefcdef");
}

// The 8 characters and the 100 new ones do not fit in the first block, so append must allocate.
// When that fails the old text is lost too: callers notice it by the null chars(), since nothing
// is thrown.
TEST(String, AllocationFailureLeavesItEmptyAndThrowsNothing) {
  t_string s("keep me");
  n_memory::t_allocator::fail_nth(1);
  EXPECT_NO_THROW(s.append(repeat('x', 100).c_str()));
  EXPECT_EQ(s.chars(), nullptr);
  EXPECT_EQ(s.buffer_size(), 0u);
  EXPECT_EQ(s.length(), 0u);

  t_string t;
  n_memory::t_allocator::fail_nth(1);
  EXPECT_NO_THROW(t.assign("abc"));
  EXPECT_EQ(t.chars(), nullptr);
  // The armed failure applies to one allocation only, and the string can be used again after it.
  t.assign("again");
  EXPECT_STREQ(t.chars(), "again");
}

// The buffer has a fixed size and never grows: of 300 characters, 255 stay and the last byte holds
// the NUL.
TEST(StrBuffer, CutsAtCapacityMinusOne) {
  QTBstrBuffer<256> b;
  EXPECT_STREQ(b.chars(), "");
  b.assign(repeat('k', 300).c_str());
  EXPECT_EQ(text_len(b.chars()), 255u);
  b.assign(nullptr);
  EXPECT_STREQ(b.chars(), "");
}

TEST(Text, CopyAppendKeepDrop) {
  char buf[8] = "abcde";
  // Five characters and the NUL leave two free bytes out of 8, so only "xy" is added.
  text_append(buf, 8, "xyz");
  EXPECT_STREQ(buf, "abcdexy");
  char small[4];
  // The result counts the characters copied without the NUL. The capacity of 4 limits the first
  // call to 3, the count limits the second to 1.
  EXPECT_EQ(text_copy(small, 4, "abcdef", 100), 3u);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(text_copy(small, 4, "abcdef", 1), 1u);
  EXPECT_STREQ(small, "a");
  EXPECT_EQ(text_copy(nullptr, 4, "a", 1), 0u);
  char k[16] = "0123456789";
  // The two numbers are the first position kept and the one after the last: 2 and 5 keep positions
  // 2 to 4. An end before the start keeps nothing.
  text_keep(k, 16, 2, 5);
  EXPECT_STREQ(k, "234");
  text_keep(k, 16, 2, 1);
  EXPECT_STREQ(k, "");
  char d[16] = "0123456789";
  text_drop_front(d, 16, 4);
  EXPECT_STREQ(d, "456789");
  // Dropping more than there is gives the empty text and does not read past the end.
  text_drop_front(d, 16, 100);
  EXPECT_STREQ(d, "");
  char z[4] = {'a', 'b', 'c', 'd'};  // unterminated: append writes the last byte
  text_append(z, 4, nullptr);
  EXPECT_STREQ(z, "abc");
}

TEST(Text, Trim) {
  struct l_case {
    const char* in;
    const char* out;
  } cases[] = {{"  a b \r\n", "a b"}, {"   ", ""}, {"", ""}, {"x", "x"}, {"\t\tx\n", "x"},
               {"\x81\x40x\x81\x40", "\x81\x40x\x81\x40"}};  // the ideographic space stays
  for (auto c : cases) {
    std::string s = c.in;
    text_trim(s.data());
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
    // Given its length, the trim answers the length it leaves.
    std::string t = c.in;
    EXPECT_EQ(text_trim(t.data(), t.size()), std::strlen(c.out)) << c.in;
    EXPECT_STREQ(t.c_str(), c.out) << c.in;
  }
  text_trim(nullptr);
  EXPECT_EQ(text_trim(nullptr, 0), 0u);
}

// Two empty texts do not count as the same, and neither do two nulls, although text_compare gives
// 0 for both pairs.
TEST(Text, Same) {
  EXPECT_FALSE(text_same("", ""));
  EXPECT_FALSE(text_same(nullptr, nullptr));
  EXPECT_FALSE(text_same("Abc", "abc"));
  EXPECT_FALSE(text_same("abc", "abcd"));
  EXPECT_TRUE(text_same("abc", "abc"));
}

TEST(Text, Find) {
  const char r[] = "abcabd";
  // The search has to go on after a partial match: "ab" fits at 0, but the whole pattern only at
  // 3.
  EXPECT_EQ(text_find(r, 6, "abd", 3), r + 3);
  EXPECT_EQ(text_find(r, 6, "abe", 3), nullptr);
  EXPECT_EQ(text_find(r, 6, "", 0), r);
  EXPECT_EQ(text_find(r, 2, "abc", 3), nullptr);
  EXPECT_EQ(text_find(nullptr, 6, "a", 1), nullptr);
  const char nul[] = {'a', 0, 'b'};
  // Both lengths are passed in, so a NUL inside the range is a byte like any other and does not
  // end the search.
  EXPECT_EQ(text_find(nul, 3, "b", 1), nul + 2);
}

// Edits in characters, a CP932 pair being one; ASCII case is no edit; a
// count above the limit, or a text too long to count, answers limit + 1.
TEST(Text, Distance) {
  const struct {
    const char* a;
    const char* b;
    std::uint32_t limit, distance;
  } cases[] = {
      {"tunnel", "tunnel", 2, 0},  {"Tunnel", "tUNNEL", 2, 0},  {"tunel", "tunnel", 2, 1},
      {"tunenl", "tunnel", 2, 1},  {"tnnel", "tunnels", 2, 2},  {"abc", "xyz", 2, 3},
      {"abc", "xyz", 9, 3},        {"", "abcd", 9, 4},          {"abcd", "", 2, 3},
      {"\x90\x58\x82\xCC", "\x90\x58", 2, 1},  // 森の, 森: one character, two bytes
      {"\x90\x58\x82\xCC", "\x90\x58\x82\xCD", 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_distance(c.a, c.b, c.limit), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(text_distance(c.b, c.a, c.limit), c.distance) << c.b << " " << c.a;
  }
  std::string long_text = repeat('a', 65);
  EXPECT_EQ(text_distance(long_text.c_str(), long_text.c_str(), 2), 3u);
  EXPECT_EQ(text_distance(long_text.c_str() + 1, long_text.c_str() + 1, 2), 0u);
  EXPECT_EQ(text_distance(nullptr, "ab", 5), 2u);
}

TEST(Collation, TableIsTheDocumentedPermutation) {
  bool seen[256] = {};
  for (int b = 0; b < 256; ++b) {
    // 256 bytes with 256 different places make a permutation, so no two bytes can compare as
    // equal.
    ASSERT_FALSE(seen[g_collation_order[b]]);
    seen[g_collation_order[b]] = true;
  }
  EXPECT_EQ(g_collation_order['!'], 0x21);
  EXPECT_EQ(g_collation_order[':'], 48);
  EXPECT_EQ(g_collation_order['@'], 54);
  EXPECT_EQ(g_collation_order['['], 55);
  EXPECT_EQ(g_collation_order['`'], 60);
  EXPECT_EQ(g_collation_order['{'], 61);
  EXPECT_EQ(g_collation_order['~'], 64);
  EXPECT_EQ(g_collation_order['0'], 65);
  EXPECT_EQ(g_collation_order['9'], 74);
  // Upper and lower case alternate, each small letter right before its capital: a 75, A 76, and so
  // on to z 125 and Z 126.
  EXPECT_EQ(g_collation_order['a'], 75);
  EXPECT_EQ(g_collation_order['A'], 76);
  EXPECT_EQ(g_collation_order['z'], 125);
  EXPECT_EQ(g_collation_order['Z'], 126);
  EXPECT_EQ(g_collation_order[0x7F], 127);
  EXPECT_EQ(g_collation_order[0x95], 0x95);
}

TEST(Collation, OrderedPairs) {
  // Case decides only between texts that are otherwise equal. "Abc" comes before "abd" because c
  // is before d, although A is placed after a; "aB" and "Ab" differ in case alone, so their first
  // letter settles it. A shorter text comes before its extension, as "Zz" before "zzz".
  const char* before_after[][2] = {
      {"ab", "abc"}, {"aB", "Ab"},     {"ab1", "AB2"}, {"abc", "abd"}, {"apple", "Zebra"},
      {"9", "A"},    {"_x", "0"},      {"a", "A"},     {"", "a"},      {"abc", "ABD"},
      {"Abc", "abd"}, {"a\x81", "a\x82"}, {"z", "\x81"}, {"!", ":"},   {"Zz", "zzz"},
  };
  for (auto& p : before_after) {
    EXPECT_EQ(text_compare(p[0], p[1]), -1) << p[0] << " < " << p[1];
    EXPECT_EQ(text_compare(p[1], p[0]), 1) << p[1] << " > " << p[0];
  }
  EXPECT_EQ(text_compare(nullptr, "a"), -1);
  // Null is placed before each text, even the empty one, so the two are kept apart.
  EXPECT_EQ(text_compare(nullptr, ""), -1);
  EXPECT_EQ(text_compare("a", nullptr), 1);
  EXPECT_EQ(text_compare(nullptr, nullptr), 0);
  EXPECT_EQ(text_compare("same", "same"), 0);
  EXPECT_EQ(text_compare("", ""), 0);
}

// Over random texts from a small alphabet (so that case pairs and prefixes
// meet often): antisymmetric, 0 exactly for identical texts, transitive.
TEST(Collation, TotalOrderOverRandomTexts) {
  std::mt19937 rng(12345);
  const char alphabet[] = "aAbB0_:\x81\x95";
  auto random_text = [&] {
    // Lengths run from 0 to 4, so empty texts take part in the comparison as well.
    std::string s(rng() % 5, ' ');
    for (auto& ch : s) ch = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
  };
  std::vector<std::string> texts(300);
  for (auto& t : texts) t = random_text();
  for (auto& a : texts) {
    for (auto& b : texts) {
      int ab = text_compare(a.c_str(), b.c_str());
      int ba = text_compare(b.c_str(), a.c_str());
      ASSERT_EQ(ab, -ba) << a << " / " << b;
      ASSERT_EQ(ab == 0, a == b) << a << " / " << b;
      // text_same must agree with a compare result of 0, except for two empty texts, which it does
      // not call the same.
      ASSERT_EQ(text_same(a.c_str(), b.c_str()), a == b && !a.empty());
    }
  }
  // All 300 texts would give 27 million triples, so random ones are drawn; those that are not
  // already in order say nothing about transitivity and are passed over.
  for (int i = 0; i < 20000; ++i) {
    auto& a = texts[rng() % texts.size()];
    auto& b = texts[rng() % texts.size()];
    auto& c = texts[rng() % texts.size()];
    if (text_compare(a.c_str(), b.c_str()) < 0 && text_compare(b.c_str(), c.c_str()) < 0) {
      ASSERT_LT(text_compare(a.c_str(), c.c_str()), 0) << a << " < " << b << " < " << c;
    }
  }
}

}  // namespace
