// The page's fills in one pass against the fills one marker after another:
// the same bytes for every template and every set of texts, and the one pass
// taken where no text can make or complete a marker.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "html/page_fills.h"

namespace {

using t_bytes = n_frame::t_array<unsigned char>;

std::string text_of(const t_bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.buffer()), bytes.count());
}

void set_bytes(t_bytes& bytes, const std::string& text) {
  bytes.assign(reinterpret_cast<const unsigned char*>(text.data()), static_cast<std::uint32_t>(text.size()))
      .mark_handled();
}

struct t_fill {
  const char* marker;
  std::string text;
};

// Composes both ways; answers whether the one pass was taken.
bool compose_both(const std::string& page_template, const std::vector<t_fill>& fills, std::string& one,
                  std::string& each) {
  QTBpageFills made;
  made.clear();
  for (const t_fill& fill : fills) {
    EXPECT_FALSE(made.add_failed(fill.marker, fill.text.c_str(), static_cast<std::uint32_t>(fill.text.size())));
  }
  t_bytes bytes, out;
  set_bytes(bytes, page_template);
  bool one_pass = false;
  std::uint32_t replaced_once = 0, replaced_each = 0;
  EXPECT_FALSE(made.compose_failed(bytes, out, one_pass, replaced_once));
  one = one_pass ? text_of(out) : "";
  EXPECT_FALSE(made.apply_failed(bytes, replaced_each));
  each = text_of(bytes);
  if (one_pass) {
    EXPECT_EQ(replaced_once, replaced_each);
  }
  return one_pass;
}

const char* const k_name = "<!--yqtb_page_name-->";
const char* const k_text = "<!--yqtb_page_text-->";
const char* const k_prev = "<!--yqtb_page_prev-->";
const char* const k_prev_chapter = "<!--yqtb_page_prev_chapter-->";

TEST(PageFills, TheOnePassWhereNoTextCanMakeAMarker) {
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += std::string(k_name) + ",";
  struct {
    std::string page_template;
    std::vector<t_fill> fills;
    bool one_pass;
  } cases[] = {
      {"<b><!--yqtb_page_name--></b><!--yqtb_page_text-->|", {{k_name, "Aki"}, {k_text, "「<b>t</b>」"}}, true},
      // Unfilled markers stay; a marker of the chapter is no page marker.
      {"<!--yqtb_page_prev_chapter--><!--yqtb_page_prev--><!--yqtb_chapter_menu-->", {{k_prev, "<a>p</a>"}}, true},
      {"", {{k_name, "n"}}, true},
      {"no markers at all", {}, true},
      // Ten of a marker are filled, the rest stay.
      {twelve, {{k_name, "n"}}, true},
      // A text that holds a marker, or the start of a comment, or ends with part of one.
      {"<!--yqtb_page_name--><!--yqtb_page_text-->", {{k_name, "<!--yqtb_page_text-->"}, {k_text, "t"}}, false},
      {"<!--yqtb_page_name-->x", {{k_name, "a <!-- b"}}, false},
      {"<!--yqtb_page_name--><!--yqtb_page_text-->", {{k_name, "a<!-"}, {k_text, "-yqtb_page_text-->"}}, false},
      // Template bytes before a marker that a text could complete.
      {"<!--yqtb_<!--yqtb_page_name-->|", {{k_name, "page_name-->X"}}, false},
      {"<!<!--yqtb_page_name-->", {{k_name, "--yqtb_page_text-->"}}, false},
      // A marker filled twice fills what the first fill brought in.
      {"<!--yqtb_page_name-->", {{k_name, "a"}, {k_name, "b"}}, false},
      // An unknown marker is filled as ever.
      {"<!--mine-->", {{"<!--mine-->", "m"}}, false},
  };
  for (const auto& c : cases) {
    std::string one, each;
    EXPECT_EQ(compose_both(c.page_template, c.fills, one, each), c.one_pass) << c.page_template;
    if (c.one_pass) {
      EXPECT_EQ(one, each) << c.page_template;
    }
  }
}

// Templates and texts made of the pieces that make and break markers, in
// every mix a small generator gives: whenever the one pass is taken it gives
// the bytes of the fills one after another.
TEST(PageFills, OnePassEqualsTheFillsOneAfterAnotherForManyMixes) {
  const char* const pieces[] = {"<!--yqtb_page_name-->", "<!--yqtb_page_text-->", "<!--yqtb_page_prev-->",
                                "<!--yqtb_page_prev_chapter-->", "<!--yqtb_page_", "<!--yqtb_", "<!--", "<!",
                                "<", "-->", "page_name-->", "text-->", "a", "<b>", "", "--", "yqtb_page_text",
                                "-yqtb_page_name-->", "--yqtb_page_text-->", "!--yqtb_page_prev-->"};
  const char* const markers[] = {k_name, k_text, k_prev, k_prev_chapter};
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const std::uint32_t piece_count = sizeof pieces / sizeof pieces[0];
  int one_passes = 0;
  QTBpageFills shared;
  t_bytes shared_out;
  for (int round = 0; round < 20000; ++round) {
    std::string page_template;
    for (std::uint32_t i = next(8); i > 0; --i) page_template += pieces[next(piece_count)];
    std::vector<t_fill> fills;
    for (const char* marker : markers) {
      if (next(3) == 0) continue;
      std::string text;
      for (std::uint32_t i = next(4); i > 0; --i) text += pieces[next(piece_count)];
      fills.push_back({marker, text});
    }
    std::string one, each;
    bool first_one_pass = compose_both(page_template, fills, one, each);
    if (first_one_pass) {
      ++one_passes;
      ASSERT_EQ(one, each) << "template " << page_template;
    }
    // The same fills, given in two pieces each, on fills and an output kept
    // from page to page (as a compile keeps them) give the same bytes.
    shared.clear();
    std::vector<std::string> halves;
    halves.reserve(2 * fills.size());
    for (const t_fill& fill : fills) {
      std::size_t cut = fill.text.size() / 2;
      halves.push_back(fill.text.substr(0, cut));
      halves.push_back(fill.text.substr(cut));
      ASSERT_FALSE(shared.add_failed(fill.marker, {halves[halves.size() - 2].c_str(), halves.back().c_str()}));
    }
    t_bytes bytes;
    set_bytes(bytes, page_template);
    bool one_pass = false;
    std::uint32_t replaced = 0;
    ASSERT_FALSE(shared.compose_failed(bytes, shared_out, one_pass, replaced));
    ASSERT_EQ(one_pass, first_one_pass) << page_template;
    if (one_pass) {
      ASSERT_EQ(text_of(shared_out), each) << "template " << page_template;
    } else {
      ASSERT_EQ(shared_out.count(), 0u);
    }
  }
  // The mix reaches the one pass often enough for the comparison to mean something.
  EXPECT_GT(one_passes, 2000);
}

// A marker is known by its bytes, also where the same buffer holds one
// marker and then another.
TEST(PageFills, AMarkerInABufferThatChangesIsTakenForWhatItHolds) {
  char marker[64];
  QTBpageFills fills;
  fills.clear();
  std::strcpy(marker, k_name);
  ASSERT_FALSE(fills.add_failed(marker, "N", 1));
  std::strcpy(marker, k_text);
  ASSERT_FALSE(fills.add_failed(marker, "T", 1));
  t_bytes bytes, out;
  set_bytes(bytes, "<!--yqtb_page_name-->|<!--yqtb_page_text-->");
  bool one_pass = false;
  std::uint32_t replaced = 0;
  // The fills keep the marker's pointer: the one pass needs no second look at it.
  ASSERT_FALSE(fills.compose_failed(bytes, out, one_pass, replaced));
  ASSERT_TRUE(one_pass);
  EXPECT_EQ(text_of(out), "N|T");
}

}  // namespace
