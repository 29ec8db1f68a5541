// The story of a composed book: the checks of --check with their summary, and
// the map's DOT text, on small books compiled for real.
#include "compile_fixture.h"
#include "html/story.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

class Story : public t_compile_test {
 protected:
  void SetUp() override {
    t_compile_test::SetUp();
    // The bars separate page text, next link and chapter link, so a test can tell in which of the
    // three places a link was written.
    write_file("template_page.html", "<!--yqtb_page_text-->|<!--yqtb_page_next-->|<!--yqtb_page_next_chapter-->\n");
    write_file("template_menu.html", "<!--yqtb_menu-->\n");
    write_file("template_chapter.html", "<!--yqtb_chapter_page-->\n");
    write_file("template_top.html", "cover\n");
  }

  // The lines --check shows after a compile of document without errors.
  std::vector<std::string> check(const std::string& document) {
    host.lines.clear();
    compile(document);
    EXPECT_GE(host.compile_status(), 0) << document;
    host.lines.clear();
    QTBstorySummary summary;
    if (host.compile_status() >= 0 && !n_html::check_story_failed(&host, *host.compiler()->book(), *host.compiler(), summary)) {
      n_html::write_story_summary(&host, summary);
    }
    return host.lines;
  }

  std::string dot(const std::string& document) {
    compile(document);
    n_frame::t_array_output bytes;
    {
      n_frame::t_text_stream out(&bytes);
      EXPECT_FALSE(n_html::write_story_dot_failed(*host.compiler()->book(), *host.compiler(), out, "site/html/"));
    }
    return std::string(reinterpret_cast<const char*>(bytes.bytes().buffer()), bytes.bytes().count());
  }
};

// All six arguments are ints, so a swapped pair compiles and shows up only as a wrong text. The
// order is pages, chapters, choices, endings, unreachable pages, characters.
std::string summary(int pages, int chapters, int choices, int endings, int unreachable, int characters) {
  return "ストーリー：ページ" + std::to_string(pages) + "、チャプター" + std::to_string(chapters) + "、選択肢" +
         std::to_string(choices) + "、エンディング" + std::to_string(endings) + "、たどり着けないページ" +
         std::to_string(unreachable) + "、文字数" + std::to_string(characters);
}

// A page with a label is named by both.
std::string unreachable(const char* line, int page, const std::string& label = "") {
  return std::string("警告[") + line + "行目]：" + std::to_string(page) + "ページ" +
         (label.empty() ? "" : "（ラベル" + label + "）") + "には最初のページからたどり着けません";
}

std::string falls_into(const char* line, const std::string& label) {
  return std::string("警告[") + line + "行目]：次へのリンクがラベル（" + label +
         "）のページに続いています。物語の終わりなら$end、続けるなら@" + label + "と書いてください";
}

TEST_F(Story, EachCheckOnASmallBook) {
  struct l_book {
    const char* name;
    const char* document;
    std::vector<std::string> lines;
  } books[] = {
      {"a page that only the menu lists is unreachable",
       "$chapter=A\nstart\n@go\n\n:secret\n$end\nhidden\n\n:go\nend\n",
       {unreachable("00005", 2, "secret"), summary(3, 1, 0, 2, 1, 14)}},
      {"a chain of choices reaches every page; each ending counts once",
       "one\n@a=to a\n@b=to b\n\n:a\ntwo\n@c=to c\n\n:b\n$end\nthree\n\n:c\n$end\nfour\n",
       {summary(4, 1, 3, 2, 0, 15)}},
      {"an ending in the middle of a chapter leaves the page after it alone",
       "a\n\n$end\nb\n\nc\n",
       {unreachable("00006", 3), summary(3, 1, 0, 2, 1, 3)}},
      {"an ending on the last page of a chapter has no chapter link",
       "a\n$end\n\n$chapter=B\nb\n\nc\n",
       {unreachable("00004", 2), unreachable("00007", 3), summary(3, 2, 0, 2, 2, 3)}},
      {"a plain next link into a labelled page falls through",
       "a\n\n:x\nb\n",
       {falls_into("00001", "x"), summary(2, 1, 0, 1, 0, 2)}},
      {"a jump to that label silences it", "a\n@x\n\n:x\nb\n", {summary(2, 1, 0, 1, 0, 2)}},
      {"a default jump does not", "a\n@\n\n:x\nb\n", {falls_into("00001", "x"), summary(2, 1, 0, 1, 0, 2)}},
      {"a page of choices alone has no next link", "a\n@x=go\n\n:x\nb\n", {summary(2, 1, 1, 1, 0, 2)}},
      {"choices with a default jump keep the next link",
       "a\n@\n@y=go\n\n:x\nb\n\n:y\nc\n",
       {falls_into("00001", "x"), falls_into("00005", "y"), summary(3, 1, 1, 1, 0, 3)}},
      {"the next chapter may begin with a label", "a\n\n$chapter\n:x\nb\n", {summary(2, 2, 0, 1, 0, 2)}},
      {"a jump to its own page, and the page it passes over",
       ":l\nx\n@l\n\ny\n",
       {"警告[00001行目]：ジャンプ（@l）が自分のページを指しています", unreachable("00005", 2), summary(2, 1, 0, 1, 1, 2)}},
      {"a choice to its own page",
       ":loop\nagain\n@loop=once more\n@out=leave\n\n:out\nbye\n",
       {"警告[00001行目]：選択肢（@loop=once more）が自分のページを指しています", summary(2, 1, 2, 1, 0, 8)}},
      {"characters are counted as written, a double-byte one as one",
       "あいう<b>え</b>\n",
       {summary(1, 1, 0, 1, 0, 11)}},
  };
  for (const l_book& book : books) {
    SCOPED_TRACE(book.name);
    remove_output();
    EXPECT_EQ(check(book.document), book.lines) << book.document;
  }
}

// The checks are warnings: the compile status says so, as for any warning.
TEST_F(Story, FindingsAreWarnings) {
  // The two books differ only in the @x line, so the step from 1 to 0 comes from the finding
  // alone.
  check("a\n\n:x\nb\n");
  EXPECT_EQ(host.compile_status(), 1);
  check("a\n@x\n\n:x\nb\n");
  EXPECT_EQ(host.compile_status(), 0);
}

// Page 1 has both $end and a jump, and $end wins: no link is written. Page 2 keeps its choice,
// which is part of the page text, at the price of the warning.
TEST_F(Story, AnEndingGetsNoNextLinkOfEitherKindAndKeepsItsChoices) {
  compile("a\n$end\n@x\n\n:x\nb\n$end\n@y=on\n\n:y\nc\n\n$chapter\nd\n");
  EXPECT_EQ(host.compile_status(), 1);
  EXPECT_TRUE(has_line("警告[00005行目]：$endプロパティが設定されているページに選択肢があります"));
  // A marker without a link stays in the page as it is, so finding it there proves that no link
  // was made.
  const std::string next = "<!--yqtb_page_next-->", next_chapter = "<!--yqtb_page_next_chapter-->";
  EXPECT_EQ(page(1), "a|" + next + "|" + next_chapter + "\n");
  EXPECT_EQ(page(2), "b<br>\r\n<a href=\"page00000003.html\">on</a>|" + next + "|" + next_chapter + "\n");
  // The last page of the chapter, no ending, links on as ever.
  EXPECT_EQ(page(3), "c|" + next + "|<a href=\"chapter0002.html\" target=\"_parent\">[次の章へ]</a>\n");
}

TEST_F(Story, TheMapMarksEndingsAndUnreachablePagesAndEscapesTheBooksText) {
  std::string text = dot("$chapter=The <b>start</b>\n\"hi\" \\ now\n@b=go \"on\"\n\n:a\n$end\nlost\n\n:b\nend\n");
  EXPECT_NE(text.find("  subgraph cluster_1 {\n    label=\"1 The start\";\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    p1 [label=\"1\\n\\\"hi\\\" \\\\ now\", URL=\"site/html/page00000001.html\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("p2 [label=\"2 :a [end] [unreachable]\\nlost\""), std::string::npos) << text;
  EXPECT_NE(text.find("p3 [label=\"3 :b [end]\\nend\""), std::string::npos) << text;
  // The caption is a node on the way, inside the chapter's cluster.
  std::size_t cluster_end = text.find("\n  }\n");
  std::size_t caption = text.find("    p1_c0 [shape=plain, fontsize=9, label=\"go \\\"on\\\"\", color=\"#ef6c00\"");
  EXPECT_LT(caption, cluster_end) << text;
  EXPECT_LT(text.find("    p1 -> p1_c0 [color=\"#ef6c00\", fontcolor=\"#ef6c00\", arrowhead=none];\n"), cluster_end) << text;
  EXPECT_LT(text.find("    p1_c0 -> p3 [color=\"#ef6c00\", fontcolor=\"#ef6c00\"];\n"), cluster_end) << text;
  EXPECT_EQ(text.find("p2 ->"), std::string::npos) << text;
  EXPECT_EQ(text.find("-> p2"), std::string::npos) << text;
  EXPECT_EQ(text.compare(0, 16, "digraph story {\n"), 0);
  EXPECT_EQ(text.compare(text.size() - 2, 2, "}\n"), 0);
}

// The UTF-8 of the map (the test's own literals are CP932).
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A next link into a labelled page has a look of its own, which the legend
// names with every other; links between chapters stay outside their clusters.
TEST_F(Story, TheMapDrawsARunIntoALabelAndTheLegendNamesEveryLook) {
  std::string text = dot("a\n\n:x\nb\n@y\n\n:y\nc\n\n$chapter\nd\n");
  const std::string runs_into = "color=\"#8e24aa\", fontcolor=\"#8e24aa\", style=\"bold,dotted\", penwidth=2";
  EXPECT_NE(text.find("    p1 -> p2 [" + runs_into + "];\n"), std::string::npos) << text;
  // The jump is no run into its label.
  EXPECT_NE(text.find("    p2 -> p2_j [color=\"#1565c0\""), std::string::npos) << text;
  EXPECT_NE(text.find("  }\n  p3 -> p4 [style=dashed];\n"), std::string::npos) << text;
  std::size_t legend = text.find(utf8(u8"  subgraph cluster_legend {\n    label=\"凡例\";"));
  ASSERT_NE(legend, std::string::npos) << text;
  for (const std::string& shown :
       {utf8(u8"[minlen=3, label=\"次へ\"];"), utf8(u8"[minlen=3, label=\"ラベルのページに続く次へ\", ") + runs_into,
        utf8(u8"label=\"ジャンプ\", color=\"#1565c0\""), utf8(u8"label=\"選択肢\", color=\"#ef6c00\""),
        utf8(u8"label=\"次の章へ\", style=dashed"), utf8(u8"[label=\"[end]\\nエンディング\""),
        utf8(u8"[label=\"[unreachable]\\nたどり着けないページ\"")}) {
    EXPECT_NE(text.find(shown, legend), std::string::npos) << shown;
  }
}

// The text has 15 characters. The cut is made after the 12th, し, and counts characters and not
// bytes, so no double-byte character is split.
TEST_F(Story, TheMapCutsLongTextsAfterTwelveCharacters) {
  std::string text = dot("あいうえおかきくけこさしすせそ\n");
  // The map is UTF-8, whatever the book's encoding.
  const char8_t shown[] = u8"\\nあいうえおかきくけこさし...\"";
  EXPECT_NE(text.find(reinterpret_cast<const char*>(shown)), std::string::npos) << text;
}

// A document of chapters of the given sizes: each page one line of text, the
// last page but one of the second chapter jumping to its first page.
std::string chapters_of(const std::vector<std::uint32_t>& sizes) {
  std::string document;
  for (std::size_t c = 0; c < sizes.size(); ++c) {
    for (std::uint32_t p = 0; p < sizes[c]; ++p) {
      if (p == 0) document += "$chapter=C" + std::to_string(c + 1) + "\n";
      if (c == 1 && p == 0) document += ":top\n";
      document += "t\n";
      if (c == 1 && p + 2 == sizes[c] && p > 0) document += "@top\n";
      document += "\n";
    }
  }
  return document;
}

const char* numbered_link(void*, std::uint32_t index) {
  static std::string link;
  link = "part-" + std::to_string(index + 1) + ".svg";
  return link.c_str();
}

TEST_F(Story, ABookIsCutIntoPartsOfWholeChaptersPiecesOfLongOnesAndShortOnesTogether) {
  struct l_part {
    std::uint32_t first_page, last_page, first_chapter, last_chapter, piece, pieces;
  };
  struct l_case {
    std::vector<std::uint32_t> chapters;
    std::vector<l_part> parts;
  } cases[] = {
      // Short chapters share a part up to 50 pages; one of 300 goes in two
      // pieces of 150, one of 401 in three; one of 120 stands alone.
      {{30, 10, 300, 120, 5, 5, 5, 401},
       {{1, 40, 1, 2, 1, 1},
        {41, 190, 3, 3, 1, 2},
        {191, 340, 3, 3, 2, 2},
        {341, 460, 4, 4, 1, 1},
        {461, 475, 5, 7, 1, 1},
        {476, 609, 8, 8, 1, 3},
        {610, 743, 8, 8, 2, 3},
        {744, 876, 8, 8, 3, 3}}},
      {{200, 49, 1, 60}, {{1, 200, 1, 1, 1, 1}, {201, 250, 2, 3, 1, 1}, {251, 310, 4, 4, 1, 1}}},
  };
  for (const l_case& c : cases) {
    remove_output();
    compile(chapters_of(c.chapters));
    const QTBbook& book = *host.compiler()->book();
    ASSERT_EQ(book.chapter_count(), c.chapters.size());
    EXPECT_FALSE(QTBstoryParts::one_map(book));
    QTBstoryParts parts;
    ASSERT_FALSE(parts.plan_failed(book, *host.compiler()));
    ASSERT_EQ(parts.count(), c.parts.size());
    for (std::uint32_t i = 0; i < parts.count(); ++i) {
      const QTBstoryParts::t_part& got = parts.part(i);
      const l_part& want = c.parts[i];
      SCOPED_TRACE("part " + std::to_string(i + 1));
      EXPECT_EQ(got.first_page, want.first_page);
      EXPECT_EQ(got.last_page, want.last_page);
      EXPECT_EQ(got.first_chapter, want.first_chapter);
      EXPECT_EQ(got.last_chapter, want.last_chapter);
      EXPECT_EQ(got.piece, want.piece);
      EXPECT_EQ(got.pieces, want.pieces);
      EXPECT_EQ(parts.part_of(want.first_page), i);
      EXPECT_EQ(parts.part_of(want.last_page), i);
    }
  }
}

TEST_F(Story, TheOverviewLinksEachPartAndAPartsMapLinksItsPagesAndTheOtherParts) {
  compile(chapters_of({30, 10, 300}));
  QTBstoryParts parts;
  ASSERT_FALSE(parts.plan_failed(*host.compiler()->book(), *host.compiler()));
  ASSERT_EQ(parts.count(), 3u);
  auto written = [](auto write) {
    n_frame::t_array_output bytes;
    {
      n_frame::t_text_stream out(&bytes);
      write(out);
    }
    return std::string(reinterpret_cast<const char*>(bytes.bytes().buffer()), bytes.bytes().count());
  };
  std::string overview = written([&](n_frame::t_text_stream& out) { parts.write_overview(out, &numbered_link, nullptr); });
  EXPECT_NE(overview.find("  m1 [label=\"1 C1\\n... 2 C2\\n1-40"), std::string::npos) << overview;
  EXPECT_NE(overview.find("URL=\"part-1.svg\""), std::string::npos) << overview;
  EXPECT_NE(overview.find("  m2 [label=\"3 C3 (1/2)\\n41-190"), std::string::npos) << overview;
  EXPECT_NE(overview.find("  m3 [label=\"3 C3 (2/2)\\n191-340 [end 1]"), std::string::npos) << overview;
  // The chapter link from map file 1 to map file 2, the next links of the cut chapter from file 2 to 3.
  EXPECT_NE(overview.find("  m1 -> m2 [style=dashed];\n"), std::string::npos) << overview;
  EXPECT_NE(overview.find("  m2 -> m3;\n"), std::string::npos) << overview;
  EXPECT_EQ(overview.find("m3 ->"), std::string::npos) << overview;

  std::string first = written([&](n_frame::t_text_stream& out) {
    parts.write_part(0, out, "site/html/", &numbered_link, nullptr, "story.svg");
  });
  EXPECT_EQ(first.compare(0, 16, "digraph story {\n"), 0);
  // The map is UTF-8: the arrow's bytes as such.
  const char8_t overview_node[] = u8"  overview [label=\"\u2191 story.svg\", URL=\"story.svg\"";
  EXPECT_NE(first.find(reinterpret_cast<const char*>(overview_node)), std::string::npos) << first;
  EXPECT_NE(first.find("  subgraph cluster_1 {\n    label=\"1 C1\";\n"), std::string::npos) << first;
  EXPECT_NE(first.find("  subgraph cluster_2 {\n    label=\"2 C2\";\n"), std::string::npos) << first;
  for (int page = 1; page <= 40; ++page) {
    char node[64];
    std::snprintf(node, sizeof node, "    p%d [label=\"%d", page, page);
    EXPECT_NE(first.find(node), std::string::npos) << page;
    std::snprintf(node, sizeof node, "URL=\"site/html/page%08d.html\"", page);
    EXPECT_NE(first.find(node), std::string::npos) << page;
  }
  EXPECT_EQ(first.find("    p41 ["), std::string::npos);
  // The jump back to the top of chapter 2, and the chapter link to the page of map file 2 that opens its map.
  EXPECT_NE(first.find("    p39_j [shape=plain, fontsize=9, label=\"@top\""), std::string::npos) << first;
  EXPECT_NE(first.find("    p39_j -> p31 ["), std::string::npos) << first;
  EXPECT_NE(first.find("  p41 [label=\"41 [unreachable]\\nt\", URL=\"part-2.svg\", style=\"rounded,dashed\""), std::string::npos)
      << first;
  EXPECT_NE(first.find("  p40 -> p41 [style=dashed];\n"), std::string::npos) << first;

  std::string second = written([&](n_frame::t_text_stream& out) {
    parts.write_part(1, out, "site/html/", &numbered_link, nullptr, "story.svg");
  });
  EXPECT_NE(second.find("    label=\"3 C3 (1/2)\";\n"), std::string::npos) << second;
  EXPECT_NE(second.find("  p191 [label=\"191 [unreachable]\\nt\", URL=\"part-3.svg\""), std::string::npos) << second;
  EXPECT_NE(second.find("  p190 -> p191;\n"), std::string::npos) << second;
}

}  // namespace
