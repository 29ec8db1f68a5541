// The written site: page files with every link kind, keep runs, names,
// pictures, menus, framesets and the cover, byte for byte.
#include <filesystem>

#include <cstring>
#include <memory>

#include "compile_fixture.h"
#include "frame/allocator.h"

namespace {

// Each line carries a letter prefix and one marker, so comparing a whole file shows which fragment
// is wrong or was left unfilled. page_text() rebuilds the same nine lines in the same order; a
// change here must be made there as well.
const char* const k_page_template =
    "I:<!--yqtb_page_index-->\n"
    "C:<!--yqtb_page_index_chapter-->\n"
    "N:<!--yqtb_page_name-->\n"
    "P:<!--yqtb_page_prev-->\n"
    "PC:<!--yqtb_page_prev_chapter-->\n"
    "X:<!--yqtb_page_next-->\n"
    "XC:<!--yqtb_page_next_chapter-->\n"
    "G:<!--yqtb_page_image-->\n"
    "T:<!--yqtb_page_text-->\n";

class Output : public t_compile_test {
 protected:
  // Tests change single templates after this by writing new files beside these or removing one.
  // The chapter template also shapes output/index.html, and the cover template holds no marker
  // because it is expected back unchanged as page00000000.html.
  void SetUp() override {
    t_compile_test::SetUp();
    write_file("template_page.html", k_page_template);
    write_file("template_menu.html", "M:<!--yqtb_menu-->|<!--yqtb_menu_index-->\n");
    write_file("template_chapter.html", "F:<!--yqtb_chapter_menu-->|<!--yqtb_chapter_page-->\n");
    write_file("template_top.html", "cover\n");
  }

  // A page file as the test template makes it; empty pieces leave their marker.
  static std::string page_text(const std::string& index, const std::string& chapter, const std::string& name,
                               const std::string& prev, const std::string& prev_chapter, const std::string& next,
                               const std::string& next_chapter, const std::string& image, const std::string& text) {
    // "-" and "" mean different things. With "-" no fragment was filled and the marker is expected
    // to stay, while "" expects the marker to be replaced by nothing. A name of "" gives the line
    // "N:", a name of "-" would give "N:<!--yqtb_page_name-->".
    auto or_marker = [](const std::string& v, const char* marker) { return v == "-" ? std::string(marker) : v; };
    return "I:" + or_marker(index, "<!--yqtb_page_index-->") + "\nC:" +
           or_marker(chapter, "<!--yqtb_page_index_chapter-->") + "\nN:" + or_marker(name, "<!--yqtb_page_name-->") +
           "\nP:" + or_marker(prev, "<!--yqtb_page_prev-->") + "\nPC:" +
           or_marker(prev_chapter, "<!--yqtb_page_prev_chapter-->") + "\nX:" +
           or_marker(next, "<!--yqtb_page_next-->") + "\nXC:" +
           or_marker(next_chapter, "<!--yqtb_page_next_chapter-->") + "\nG:" +
           or_marker(image, "<!--yqtb_page_image-->") + "\nT:" + or_marker(text, "<!--yqtb_page_text-->") + "\n";
  }
};

// Pages and menus lie in output/html and index.html one level above, hence the "../". They are
// shown inside frames, so the target "_parent" is needed to replace the frameset instead of
// opening the cover within one frame.
const std::string k_cover = "<a href=\"../index.html\" target=\"_parent\">[表紙へ]</a>";
std::string chapter_link(int c) {
  char b[128];
  std::snprintf(b, sizeof b, "<a href=\"chapter%04d.html\" target=\"_parent\">[章の最初へ]</a>", c);
  return b;
}
// The link to another page has no target, so it opens in the frame it is clicked in and the menu
// stays. Only the tag passes through the fixed buffer; the text is appended afterwards and may
// have any length.
std::string link(unsigned page, const std::string& text) {
  char b[64];
  std::snprintf(b, sizeof b, "<a href=\"page%08u.html\">", page);
  return b + text + "</a>";
}
// A chapter file is a frameset of its own, so unlike link() this one needs "_parent"; otherwise
// the new frameset would nest inside the page frame.
std::string chapter_jump(int c, const std::string& text) {
  char b[64];
  std::snprintf(b, sizeof b, "<a href=\"chapter%04d.html\" target=\"_parent\">", c);
  return b + text + "</a>";
}

// The site's file names: the number padded with "0" to its width, a longer one whole.
TEST(SiteFileNames, PadToTheirWidthAndKeepEveryDigit) {
  // Pages are padded to 8 digits, chapters and menus to 4. The rows sit on both sides of the
  // width: 99999999 still fits, 100000000 takes nine digits and must not be cut, and 4294967295 is
  // the largest number the parameter can hold.
  struct l_case {
    const char* (*name)(std::uint32_t);
    std::uint32_t number;
    const char* expected;
  } cases[] = {
      {QTBhtmlConverter::page_file_name, 0, "page00000000.html"},
      {QTBhtmlConverter::page_file_name, 7, "page00000007.html"},
      {QTBhtmlConverter::page_file_name, 99999999, "page99999999.html"},
      {QTBhtmlConverter::page_file_name, 100000000, "page100000000.html"},
      {QTBhtmlConverter::page_file_name, 4294967295u, "page4294967295.html"},
      {QTBhtmlConverter::chapter_file_name, 1, "chapter0001.html"},
      {QTBhtmlConverter::chapter_file_name, 12345, "chapter12345.html"},
      {QTBhtmlConverter::menu_file_name, 0, "menu0000.html"},
      {QTBhtmlConverter::menu_file_name, 200, "menu0200.html"},
  };
  // The names come back as char pointers, so EXPECT_STREQ is needed to compare the characters;
  // EXPECT_EQ would compare addresses. Each name is checked before the next call.
  for (const l_case& c : cases) EXPECT_STREQ(c.name(c.number), c.expected) << c.number;
}

// One book of two chapters puts a page in each position that changes its links. Page numbers run
// through the whole book and do not restart with a chapter, so chapter 2 begins at page 6.
TEST_F(Output, LinksOnFirstMiddleLabelledAndLastPages) {
  auto lines = compile(
      "$name=X\na\nb\n\n"                // 1: first of the book
      "m\n\n"                             // 2: middle
      ":lab\nl\n@end\n\n"                 // 3: labelled, jumps to "end"
      "skipped\n\n"                       // 4
      ":end\ne\n\n"                        // 5: last of chapter 1
      "$chapter=Two\nf\n@=x\n@end2=go\n\n"  // 6: choices and a default jump
      ":end2\nz\n");                      // 7: last of the book
  // Status 0 means that no message was raised; elsewhere in this file a warning leaves 1 and an
  // internal error -1. Stopping here shows the first messages instead of seven differing pages.
  ASSERT_EQ(host.compile_status(), 0) << lines[3] << lines[4];
  EXPECT_EQ(page(1), page_text(k_cover, chapter_link(1), "X", "-", "-", link(2, "[次へ]"), "-", "-",
                               "「a<br>\r\nb」"));
  // Page 2 declares no name, yet X and the quotes around the text carry over from page 1. The
  // first page has no link back, a middle page has both.
  EXPECT_EQ(page(2), page_text(k_cover, chapter_link(1), "X", link(1, "[前へ]"), "-", link(3, "[次へ]"), "-", "-",
                               "「m」"));
  // A label starts afresh: the name is filled with nothing, the quotes go with it, and there is no
  // link back. The jump replaces the usual target, so the next link leads to page 5 and not to
  // page 4.
  EXPECT_EQ(page(3), page_text(k_cover, chapter_link(1), "", "-", "-", link(5, "[次へ]"), "-", "-", "l"));
  // The jump passes over page 4, but the page is still written and linked by its position, back to
  // 3 and on to 5.
  EXPECT_EQ(page(4), page_text(k_cover, chapter_link(1), "", link(3, "[前へ]"), "-", link(5, "[次へ]"), "-", "-",
                               "skipped"));
  // At the end of a chapter the link to the next page gives way to the link to the next chapter.
  // Page 5 is labelled, so it has no link back either.
  EXPECT_EQ(page(5), page_text(k_cover, chapter_link(1), "", "-", "-", "-", chapter_jump(2, "[次の章へ]"), "-", "e"));
  // As the first page of its chapter, page 6 links back to chapter 1 rather than to page 5. The
  // line "@=x" adds no entry to the text, and its "x" is not shown; the page keeps its ordinary
  // next link beside the choice "go". Without such a line the next link is gone, as the test below
  // shows.
  EXPECT_EQ(page(6), page_text(k_cover, chapter_link(2), "", "-", chapter_jump(1, "[前の章へ]"), link(7, "[次へ]"),
                               "-", "-", "f<br>\r\n" + link(7, "go")));
  EXPECT_EQ(page(7), page_text(k_cover, chapter_link(2), "", "-", "-", "-", "-", "-", "z"));
}

TEST_F(Output, ChoicesWithoutAJumpOfferOnlyTheChoices) {
  // The labels a and b resolve to pages 2 and 3, which come later in the document, so links can
  // point forward. The choices are appended to the page text, one per line.
  compile("t\n@a=A\n@b=B\n\n:a\nu\n\n:b\nv\n");
  EXPECT_EQ(page(1), page_text(k_cover, chapter_link(1), "", "-", "-", "-", "-", "-",
                               "t<br>\r\n" + link(2, "A") + "<br>\r\n" + link(3, "B")));
}

TEST_F(Output, KeepRunsJoinTextsAndKeepTheName) {
  // The five pages cover a run of three, then the two places where $keep cannot join: behind a
  // label and at the start of a chapter.
  compile("$name=N\none\n\n$keep\ntwo\n\n$keep\n$name=Other\nthree\n\n:l\n$keep\nfour\n\n$chapter\n$keep\nfive\n");
  EXPECT_EQ(page(1), page_text(k_cover, chapter_link(1), "N", "-", "-", link(2, "[次へ]"), "-", "-", "「one」"));
  // Each page of the run shows the earlier texts again, and each text keeps its own pair of
  // quotes; the joined text is not wrapped once as a whole.
  EXPECT_EQ(page(2), page_text(k_cover, chapter_link(1), "N", link(1, "[前へ]"), "-", link(3, "[次へ]"), "-", "-",
                               "「one」<br>\r\n「two」"));
  // Page 3 declares the name Other, but within a keep run the name of the run wins and N stays.
  EXPECT_EQ(page(3), page_text(k_cover, chapter_link(1), "N", link(2, "[前へ]"), "-", link(4, "[次へ]"), "-", "-",
                               "「one」<br>\r\n「two」<br>\r\n「three」"));
  // A labelled page does not join, but its name still comes from the kept name.
  EXPECT_EQ(page(4), page_text(k_cover, chapter_link(1), "N", "-", "-", "-", chapter_jump(2, "[次の章へ]"), "-",
                               "four"));
  // A new chapter breaks the run like a label: the text stands alone and there is no link to the
  // previous page. The kept name N still crosses the border, whereas without $keep a chapter
  // clears the name.
  EXPECT_EQ(page(5), page_text(k_cover, chapter_link(2), "N", "-", chapter_jump(1, "[前の章へ]"), "-", "-", "-",
                               "five"));
}

TEST_F(Output, MonologueAndCarriedTextsAcrossChapters) {
  // A monologue sets the text in round brackets instead of quotes. Without a value it shows no
  // name, with one it shows that name. Declaring $name on page 2 ends the first monologue.
  compile("$monologue\n$prev=<<\none\n\n$name=Aki\ntwo\n\n$monologue=Me\nthree\n\n$chapter\nfour\n\nfive\n");
  EXPECT_EQ(page(1), page_text(k_cover, chapter_link(1), "", "-", "-", link(2, "[次へ]"), "-", "-", "（one）"));
  EXPECT_EQ(page(2), page_text(k_cover, chapter_link(1), "Aki", link(1, "<<"), "-", link(3, "[次へ]"), "-", "-",
                               "「two」"));
  // The text "<<" was declared on page 1, which has no link back, and first shows on page 2. Page
  // 5 is the one to check in the second chapter, because page 4 opens it and so links back to a
  // chapter, not to a page.
  EXPECT_EQ(page(3), page_text(k_cover, chapter_link(1), "Me", link(2, "<<"), "-", "-",
                               chapter_jump(2, "[次の章へ]"), "-", "（three）"));
  // The name restarts with the chapter; the changed link text does not.
  EXPECT_EQ(page(5), page_text(k_cover, chapter_link(2), "", link(4, "<<"), "-", "-", "-", "-", "five"));
}

TEST_F(Output, MenusFramesetsAndCover) {
  compile("$chapter=A\n$chapter_icon=i.png\none\n\n$page=Two\ntwo\n\n$page=\nhidden\n\n$chapter\nthree\n");
  // A chapter's own menu shows that chapter as an anchor with its pages below, and the others as
  // links to their framesets. Page 1 declares no $page and gets the default title with its number;
  // page 3 sets an empty one and is left out.
  EXPECT_EQ(read_file("output/html/menu0001.html"),
            "M:<a name=\"icon\">\r\n<img src=\"i.png\"><br>\r\nA</a><br>\r\n"
            "<a href=\"page00000001.html\" target=\"frame_page\">ページ1</a><br>\r\n"
            "<a href=\"page00000002.html\" target=\"frame_page\">Two</a><br>\r\n"
            "<br>\r\n<br>\r\n"
            "<a href=\"chapter0002.html\" target=\"_parent\">\r\nチャプター2</a><br>\r\n<br>\r\n<br>\r\n"
            "|" + k_cover + "\n");
  // Menu 0 belongs to the cover: it is in no chapter, so every chapter is a link and no pages are
  // listed.
  EXPECT_EQ(read_file("output/html/menu0000.html"),
            "M:<a href=\"chapter0001.html\" target=\"_parent\">\r\n<img src=\"i.png\"><br>\r\nA</a><br>\r\n<br>\r\n<br>\r\n"
            "<a href=\"chapter0002.html\" target=\"_parent\">\r\nチャプター2</a><br>\r\n<br>\r\n<br>\r\n"
            "|" + k_cover + "\n");
  // The "#icon" makes the menu open at the heading of the current chapter, the anchor that the
  // chapter's own menu carries. The page frame starts with page 4, the first of chapter 2.
  EXPECT_EQ(read_file("output/html/chapter0002.html"),
            "F:<frame src=\"menu0002.html#icon\" name=\"frame_menu\" noresize>|"
            "<frame src=\"page00000004.html\" name=\"frame_page\">\n");
  // index.html lies one level above the other files, so its frames need the "html/" in front. Menu
  // 0 has no anchor named icon, hence no "#icon" here.
  EXPECT_EQ(read_file("output/index.html"),
            "F:<frame src=\"html/menu0000.html\" name=\"frame_menu\" noresize>|"
            "<frame src=\"html/page00000000.html\" name=\"frame_page\">\n");
  EXPECT_EQ(read_file("output/html/page00000000.html"), "cover\n");
  EXPECT_TRUE(exists("output/html/page00000003.html"));  // left out of the menu, still written
  // The icon is missing beside the document: a warning, and the output goes on.
  EXPECT_EQ(host.compile_status(), 1);
}

// The book's own words, set on its first page, hold for the whole book: the
// brackets of speech and of a monologue, the menus' cover link and their
// default entries (with "{n}" or the number after); set later they warn and
// change nothing.
TEST_F(Output, TheFirstPageSetsTheBooksOwnWords) {
  compile("$speech_open=&ldquo;\n$speech_close=&rdquo;\n$monologue_open=(\n$monologue_close=)\n"
          "$menu_index=[Cover]\n$menu_page=Page {n}\n$menu_chapter=Part\n$name=Aki\nHello.\n\n"
          "$monologue=Me\nHmm.\n\n$chapter\n$speech_open=<<\nThe end.\n");
  EXPECT_NE(page(1).find("T:&ldquo;Hello.&rdquo;\n"), std::string::npos) << page(1);
  EXPECT_NE(page(2).find("N:Me\n"), std::string::npos) << page(2);
  EXPECT_NE(page(2).find("T:(Hmm.)\n"), std::string::npos) << page(2);
  EXPECT_NE(page(3).find("T:The end.\n"), std::string::npos) << page(3);
  const std::string cover = "<a href=\"../index.html\" target=\"_parent\">[Cover]</a>";
  EXPECT_EQ(read_file("output/html/menu0001.html"),
            "M:<a name=\"icon\">\r\nPart1</a><br>\r\n"
            "<a href=\"page00000001.html\" target=\"frame_page\">Page 1</a><br>\r\n"
            "<a href=\"page00000002.html\" target=\"frame_page\">Page 2</a><br>\r\n"
            "<br>\r\n<br>\r\n"
            "<a href=\"chapter0002.html\" target=\"_parent\">\r\nPart2</a><br>\r\n<br>\r\n<br>\r\n"
            "|" + cover + "\n");
  EXPECT_NE(read_file("output/html/menu0000.html").find("|" + cover), std::string::npos);
  // The page links keep their own texts: only the menus' cover link changed.
  EXPECT_NE(page(1).find("I:" + k_cover), std::string::npos) << page(1);
  EXPECT_TRUE(has_line("警告[00014行目]：$speech_openは本全体のプロパティです、最初のページで指定してください（このページの指定は使われません）"));
  EXPECT_EQ(host.compile_status(), 1);
}

TEST(BookWords, TheNumberGoesWhereItsPlaceIsOrAfterTheWord) {
  struct {
    const char* word;
    std::uint32_t number;
    const char* shown;
  } const cases[] = {
      {"ページ", 6, "ページ6"},  {"Page {n}", 6, "Page 6"}, {"{n}.", 12, "12."},
      {"No. {n} of {n}", 3, "No. 3 of {n}"}, {"{m}", 1, "{m}1"},     {"", 4, "4"},
      // The trail byte of ＋ (0x81 0x7B) is no brace.
      {"\x81\x7Bn}", 2, "\x81\x7Bn}2"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    {
      n_frame::t_buffer_stream out(buffer, sizeof buffer);
      n_html::write_numbered(out, c.word, c.number);
    }
    EXPECT_STREQ(buffer, c.shown) << c.word;
  }
}

TEST_F(Output, TwelveMarkersFillTenAndAFragmentHoldingItsMarkerIsFilledAgain) {
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "<!--yqtb_page_name-->,";
  write_file("twelve.html", twelve);
  // The second name contains its own marker, so every fill removes one marker and brings in
  // another. Only the bound of ten makes this end; a loop that ran until no marker was left would
  // never stop.
  compile("$template=twelve.html\n$name=n\nt\n\n$name=<!--yqtb_page_name-->x\nu\n");
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "n,";
  // Each fill replaces the first marker found. Ten of the twelve become "n" and the last two stay
  // in the file.
  EXPECT_EQ(page(1), ten + "<!--yqtb_page_name-->,<!--yqtb_page_name-->,");
  // The template is carried to page 2. Each search starts from the front and
  // finds the marker that the previous fill brought in, so all ten fills nest
  // into the first occurrence and the other eleven stay.
  std::string expected = "<!--yqtb_page_name-->" + std::string(10, 'x') + ",";
  for (int i = 0; i < 11; ++i) expected += "<!--yqtb_page_name-->,";
  EXPECT_EQ(page(2), expected);
}

// A fill can complete a marker from the bytes before it: that one is found
// again, as every search looks from the start.
TEST_F(Output, AMarkerMadeAcrossTheEdgeOfAFillIsFilledToo) {
  // The first fill turns this into "<!--yqtb_page_name-->X|", where the bytes in front and the
  // start of the name form a new marker. The second fill replaces that one and gives
  // "page_name-->XX|", which holds no marker any more.
  write_file("edge.html", "<!--yqtb_<!--yqtb_page_name-->|");
  compile("$template=edge.html\n$name=page_name-->X\nt\n");
  EXPECT_EQ(page(1), "page_name-->XX|");
}

const std::string k_starter_fix =
    ")がありません：「yqtbc --init ドキュメントのフォルダ」で4つのテンプレートを書き出すか、"
    "見本の本（forest）のテンプレートをドキュメントのフォルダにコピーしてください";

// The errors of the compile, in order.
std::vector<std::string> errors_of(const std::vector<std::string>& lines) {
  std::vector<std::string> errors;
  for (const std::string& line : lines) {
    if (line.rfind("エラー", 0) == 0 || line.rfind("内部エラー", 0) == 0) errors.push_back(line);
  }
  return errors;
}

// A $template that is missing is one error, however many pages it has; they
// alone have no file.
TEST_F(Output, MissingPageTemplateSkipsOnlyItsPages) {
  // The template is carried to page 3; the labelled page 4 starts afresh, page 6 takes it again.
  auto lines = compile("t\n\n$template=none.html\nu\n\nv\n\n:l\nw\n\n$template=none.html\nx\n");
  EXPECT_TRUE(exists("output/html/page00000001.html"));
  EXPECT_FALSE(exists("output/html/page00000002.html"));
  EXPECT_FALSE(exists("output/html/page00000003.html"));
  EXPECT_TRUE(exists("output/html/page00000004.html"));
  EXPECT_FALSE(exists("output/html/page00000005.html"));
  EXPECT_TRUE(exists("output/index.html"));
  EXPECT_EQ(errors_of(lines), std::vector<std::string>{"エラー[行数不明]：テンプレート(" + os_path(m_dir, "none.html") +
                                                       ")がありません：$templateで指定したファイルをドキュメントのフォルダに置いてください"});
  EXPECT_EQ(lines.back(), "== 続行不可能なエラーによりコンパイルを中止します ==");
}

// Without the page template its pages use, the site is not written: one error, with what to do.
TEST_F(Output, MissingDefaultPageTemplateWritesNoSite) {
  std::remove(os_path(m_dir, "template_page.html").c_str());
  auto lines = compile("t\n\nu\n\nv\n");
  EXPECT_EQ(errors_of(lines), std::vector<std::string>{"エラー[行数不明]：テンプレート(" + os_path(m_dir, "template_page.html") +
                                                       k_starter_fix});
  EXPECT_EQ(lines[lines.size() - 2], "エラー[行数不明]：テンプレート(" + os_path(m_dir, "template_page.html") + k_starter_fix);
  EXPECT_FALSE(exists("output/html"));
  // Pages that each name their own template do not need it.
  write_file("own.html", "<!--yqtb_page_text-->");
  host.lines.clear();
  lines = compile("$template=own.html\nt\n\n:l\n$template=own.html\nu\n");
  EXPECT_EQ(lines.back(), "== コンパイルを終了します ==");
  EXPECT_EQ(page(2), "u");
}

TEST_F(Output, MissingMenuTemplateEndsTheOutput) {
  std::remove(os_path(m_dir, "template_menu.html").c_str());
  auto lines = compile("t\n");
  EXPECT_TRUE(exists("output/html/chapter0001.html"));
  EXPECT_FALSE(exists("output/html/menu0001.html"));
  EXPECT_FALSE(exists("output/index.html"));
  EXPECT_EQ(lines[lines.size() - 2], "エラー[行数不明]：テンプレート(" + os_path(m_dir, "template_menu.html") + k_starter_fix);
}

TEST_F(Output, MissingCoverTemplateWarnsAndTheIndexIsStillWritten) {
  std::remove(os_path(m_dir, "template_top.html").c_str());
  auto lines = compile("t\n");
  EXPECT_TRUE(exists("output/index.html"));
  EXPECT_TRUE(exists("output/html/menu0000.html"));
  // A missing cover is only a warning and the run still ends as finished, unlike a missing page or
  // menu template, which is an error.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "警告[行数不明]：使用されているファイルが見つかりません：" + os_path(m_dir, "template_top.html")),
            lines.end());
  EXPECT_EQ(lines.back(), "== コンパイルを終了します ==");
}

TEST_F(Output, PicturesInSubFoldersAndASecondCompile) {
  write_file("p.png", "12345");
  std::filesystem::create_directory(os_path(m_dir, "pics"));
  write_file("pics/q.png", "abc");
  auto first = compile("$image=p.png\n$chapter_icon=pics/q.png\nt\n");
  // The sub-folder does not exist below output/html: the icon's copy fails.
  EXPECT_EQ(read_file("output/html/p.png"), "12345");
  EXPECT_FALSE(exists("output/html/pics/q.png"));
  EXPECT_NE(std::find(first.begin(), first.end(),
                      "警告[行数不明]：ファイルのコピーに失敗：" + os_path(m_dir, "") + "pics/q.png  ->  " +
                          os_path(m_dir, "output/html/") + "pics/q.png"),
            first.end());
  std::filesystem::create_directory(os_path(m_dir, "output/html/pics"));
  write_file("output/html/p.png", "XXXXX");  // same size, other bytes: copied again
  write_file("output/html/page00000000.html", "old");  // the cover always is
  host.lines.clear();
  compile("$image=p.png\n$chapter_icon=pics/q.png\nt\n");
  EXPECT_EQ(read_file("output/html/p.png"), "12345");
  EXPECT_EQ(read_file("output/html/pics/q.png"), "abc");
  EXPECT_EQ(read_file("output/html/page00000000.html"), "cover\n");
  EXPECT_EQ(host.compile_status(), 0);
}

TEST_F(Output, PicturesThatClimbOutOfTheSiteAreNotCopied) {
  write_file("p.png", "12345");
  // Seen from output/html both values lead to p.png in the document's folder. The second begins
  // with a folder name and goes down before it climbs, so looking at the start of the value alone
  // would miss it.
  auto lines = compile("$image=../../p.png\nt\n\n$image=sub/../../../p.png\nu\n");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "警告[行数不明]：出力フォルダの外を指すファイルはコピーしません：../../p.png"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "警告[行数不明]：出力フォルダの外を指すファイルはコピーしません：sub/../../../p.png"),
            lines.end());
  // A copy that followed the path would have landed on this very file, so its content is checked.
  EXPECT_EQ(read_file("p.png"), "12345");
  // The value still goes into the page as written.
  EXPECT_NE(page(1).find("<img src=\"../../p.png\">"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Output, TemplatesOutsideTheDocumentsFolderAreNotRead) {
  // The document is placed one folder deeper, so this file lies outside the document's folder but
  // still within the test's own. The default templates are looked up beside the document and have
  // to be copied there too.
  write_file("secret.txt", "not for the site");
  std::filesystem::create_directory(os_path(m_dir, "book"));
  for (const char* name : {"template_page.html", "template_menu.html", "template_chapter.html", "template_top.html"})
    write_file(std::string("book/") + name, read_file(name));
  write_file("book/book.yqtb", "$template=../secret.txt\nt\n\n:l\nu\n");
  host.compile(os_path(m_dir, "book/book.yqtb"));
  auto& lines = host.lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "警告[行数不明]：ソースフォルダの外を指すテンプレートは使用しません：../secret.txt"),
            lines.end());
  // A refused template is not replaced by the default one: page 1 is not written at all. The
  // refusal itself is a warning, but the page left without a template makes the run end as a
  // failure.
  EXPECT_FALSE(exists("book/output/html/page00000001.html"));
  EXPECT_TRUE(exists("book/output/html/page00000002.html"));  // the labelled page starts afresh
  EXPECT_EQ(lines.back(), "== 続行不可能なエラーによりコンパイルを中止します ==");
}

}  // namespace

namespace {

// A fill that cannot get the memory for the new content leaves its marker:
// an internal error names the template, and the compile fails.
TEST_F(Output, AFillWithoutMemoryIsAnInternalErrorNamingTheTemplate) {
  auto converter = std::make_unique<QTBhtmlConverter>(&host);
  host.set_source(os_path(m_dir, "book.yqtb").c_str());
  write_file("mine.html", "a<!--yqtb_page_name-->b");
  n_files::t_os_splitter splitter;
  n_files::t_path path;
  path.join(m_dir.c_str(), &splitter);
  path.add_component("mine.html");
  ASSERT_FALSE(converter->load_template(path, "mine.html", n_messages::page_template_missing));
  // A fragment longer than the marker needs a larger template.
  const std::string longer(40, 'n');
  host.lines.clear();
  host.set_compile_status(0);
  std::strcpy(converter->fragment(), longer.c_str());
  n_memory::t_allocator::fail_nth(1);
  converter->fill_marker("<!--yqtb_page_name-->");
  n_memory::t_allocator::fail_nth(0);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0], "内部エラー：テンプレートの置き換えに必要なメモリを確保できませんでした：mine.html");
  EXPECT_EQ(host.compile_status(), -1);
  const auto& bytes = converter->template_buffer().bytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.buffer()), bytes.count()), "a<!--yqtb_page_name-->b");
  // Reported once per file: a later fill of the same template stays silent.
  converter->fill_marker("<!--yqtb_page_name-->");
  EXPECT_EQ(host.lines.size(), 1u);

  // A shorter fragment is filled in place, without new memory.
  ASSERT_FALSE(converter->load_template(path, "mine.html", n_messages::page_template_missing));
  host.lines.clear();
  std::strcpy(converter->fragment(), "name");
  n_memory::t_allocator::fail_nth(1);
  converter->fill_marker("<!--yqtb_page_name-->");
  n_memory::t_allocator::fail_nth(0);
  EXPECT_TRUE(host.lines.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.buffer()), bytes.count()), "anameb");
}

}  // namespace
