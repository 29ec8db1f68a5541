// The story of a composed book: the checks of --check with their summary, and
// the map's DOT text, on small books compiled for real.
#include "compile_fixture.h"
#include "html/story.h"

namespace {

// Compiles a book and then runs the story functions on the result that the compiler still holds.
// That order matters: both helpers read host.compiler()->book(), which is filled by the compile
// just before.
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
    // Drops the lines of the compile itself, so the returned list holds only the findings and the
    // summary.
    host.lines.clear();
    QTBstorySummary summary;
    // The expectation above does not stop the helper, so the status is tested again here: a book
    // that failed to compile is not checked, and the list comes back empty.
    if (host.compile_status() >= 0 && !check_story_failed(&host, *host.compiler()->book(), summary)) {
      write_story_summary(&host, summary);
    }
    return host.lines;
  }

  std::string dot(const std::string& document) {
    compile(document);
    n_frame::t_array_output bytes;
    {
      // The inner block ends the stream's life before the bytes are read below, so no text can
      // still be waiting in it.
      n_frame::t_text_stream out(&bytes);
      EXPECT_FALSE(write_story_dot_failed(*host.compiler()->book(), out, "site/html/"));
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

// The line is passed as text with its leading zeros, such as "00005", since it is inserted
// unchanged.
std::string unreachable(const char* line, int page) {
  return std::string("警告[") + line + "行目]：" + std::to_string(page) + "ページには最初のページからたどり着けません";
}

std::string falls_into(const char* line, const std::string& label) {
  return std::string("警告[") + line + "行目]：次へのリンクがラベル（" + label +
         "）のページに続いています。物語の終わりなら$end、続けるなら@" + label + "と書いてください";
}

// An ending is a page with $end or one with neither a next link nor choices, and unreachable pages
// count too: the first book has 2 endings, one of them the hidden page. Characters add up over all
// pages, there 5 + 6 + 3 = 14. In the last book the tags count as written: 3 + 3 + 1 + 4 = 11.
TEST_F(Story, EachCheckOnASmallBook) {
  struct l_book {
    const char* name;
    const char* document;
    // Findings in the order shown, with the summary as the last entry.
    std::vector<std::string> lines;
  } books[] = {
      {"a page that only the menu lists is unreachable",
       "$chapter=A\nstart\n@go\n\n:secret\n$end\nhidden\n\n:go\nend\n",
       {unreachable("00005", 2), summary(3, 1, 0, 2, 1, 14)}},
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

// Page 2 is listed but no edge touches it: $end takes away its next link and nothing points to it.
// Page 3 is marked as an ending without $end, because nothing follows it.
TEST_F(Story, TheMapMarksEndingsAndUnreachablePagesAndEscapesTheBooksText) {
  std::string text = dot("$chapter=The <b>start</b>\n\"hi\" \\ now\n@b=go \"on\"\n\n:a\n$end\nlost\n\n:b\nend\n");
  // Tags are removed from the chapter title, while quotes and backslashes in the page text below
  // are escaped. In the expected strings \\n is the two-character line break inside a DOT label
  // and \n a real one in the file.
  EXPECT_NE(text.find("  subgraph cluster_1 {\n    label=\"1 The start\";\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    p1 [label=\"1\\n\\\"hi\\\" \\\\ now\", URL=\"site/html/page00000001.html\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("p2 [label=\"2 :a [end] [unreachable]\\nlost\""), std::string::npos) << text;
  EXPECT_NE(text.find("p3 [label=\"3 :b [end]\\nend\""), std::string::npos) << text;
  EXPECT_NE(text.find("  p1 -> p3 [label=\"go \\\"on\\\"\", color="), std::string::npos) << text;
  EXPECT_EQ(text.find("p2 ->"), std::string::npos) << text;
  EXPECT_EQ(text.find("-> p2"), std::string::npos) << text;
  // The opening text is exactly 16 bytes long, including its line break.
  EXPECT_EQ(text.compare(0, 16, "digraph story {\n"), 0);
  EXPECT_EQ(text.compare(text.size() - 2, 2, "}\n"), 0);
}

// The text has 15 characters. The cut is made after the 12th, し, and counts characters and not
// bytes, so no double-byte character is split.
TEST_F(Story, TheMapCutsLongTextsAfterTwelveCharacters) {
  std::string text = dot("あいうえおかきくけこさしすせそ\n");
  // The map is UTF-8, whatever the book's encoding.
  const char8_t shown[] = u8"\\nあいうえおかきくけこさし...\"";
  EXPECT_NE(text.find(reinterpret_cast<const char*>(shown)), std::string::npos) << text;
}

}  // namespace
