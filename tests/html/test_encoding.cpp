// Books in UTF-8 and in Shift_JIS, their templates, and files that are no
// book: whole compiles with their console lines and written pages.
// Literals are CP932 (what the console holds); u8"" literals are UTF-8.
#include <algorithm>

#include "compile_fixture.h"

namespace {

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

const std::string k_start = "== コンパイルを開始します ==";
const std::string k_utf8_line = "文字コード：UTF-8";
const std::string k_done = "== コンパイルを終了します ==";
const std::string k_failed = "== 続行不可能なエラーによりコンパイルを中止します ==";
const std::string k_area_full = "Shift_JISで表せない文字は1つのブックに1880種類までです";
const std::string k_invalid = "UTF-8として正しくないバイトがあります";
const std::string k_to_utf8 = "テンプレートをドキュメントの文字コード（UTF-8）に変換しました：";
const std::string k_to_shift_jis = "テンプレートをドキュメントの文字コード（Shift_JIS）に変換しました：";

// Lines of the compile that name converted templates.
std::vector<std::string> conversion_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> named;
  for (const std::string& line : lines) {
    if (line.rfind(k_to_utf8, 0) == 0 || line.rfind(k_to_shift_jis, 0) == 0) named.push_back(line);
  }
  return named;
}

// Templates that show every fragment the converter writes into a page and a menu.
const std::string k_page_template =
    "<!--yqtb_page_name-->|<!--yqtb_page_text-->|<!--yqtb_page_next-->|<!--yqtb_page_prev-->|"
    "<!--yqtb_page_index-->|<!--yqtb_page_image-->";
const std::string k_menu_template = "<!--yqtb_menu-->|<!--yqtb_menu_index-->";
const std::string k_chapter_template = "<!--yqtb_chapter_menu--><!--yqtb_chapter_page-->";

// One chapter of two pages with a name, a choice, a picture and a menu entry.
const std::string k_book = u8(
    u8"# 見本\n$chapter=第一章\n$name=アキ\n$image=朝.png\nおはよう。\n@湖=湖へ行く\n\n"
    u8":湖\n$page=湖のほとり\n静かだ。\n");

class Encoding : public t_compile_test {
 protected:
  void SetUp() override {
    t_compile_test::SetUp();
    write_file("template_page.html", k_page_template);
    write_file("template_menu.html", k_menu_template);
    write_file("template_chapter.html", k_chapter_template);
    write_file("template_top.html", "cover");
  }
};

// The same book in UTF-8 (with and without BOM, LF and CR LF) gives the same
// pages in UTF-8 as in Shift_JIS it gives in Shift_JIS.
TEST_F(Encoding, Utf8BookGetsUtf8Pages) {
  const std::string page1 = u8(
      u8"アキ|「おはよう。」<br>\r\n<a href=\"page00000002.html\">湖へ行く</a>|<!--yqtb_page_next-->|"
      u8"<!--yqtb_page_prev-->|<a href=\"../index.html\" target=\"_parent\">[表紙へ]</a>|<img src=\"朝.png\">");
  const std::string page2 = u8(
      u8"|静かだ。|<!--yqtb_page_next-->|<!--yqtb_page_prev-->|"
      u8"<a href=\"../index.html\" target=\"_parent\">[表紙へ]</a>|<!--yqtb_page_image-->");
  const std::string menu1 = u8(
      u8"<a name=\"icon\">\r\n第一章</a><br>\r\n<a href=\"page00000001.html\" target=\"frame_page\">ページ1</a><br>\r\n"
      u8"<a href=\"page00000002.html\" target=\"frame_page\">湖のほとり</a><br>\r\n<br>\r\n<br>\r\n|"
      u8"<a href=\"../index.html\" target=\"_parent\">[表紙へ]</a>");
  struct {
    const char* title;
    std::string prefix;
    std::string line_break;
  } forms[] = {{"LF", "", "\n"}, {"CR LF", "", "\r\n"}, {"BOM and LF", "\xEF\xBB\xBF", "\n"},
               {"BOM and CR LF", "\xEF\xBB\xBF", "\r\n"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.title);
    host.lines.clear();
    remove_output();
    std::string document = form.prefix;
    for (char c : k_book) document += c == '\n' ? form.line_break : std::string(1, c);
    auto lines = compile(document);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], k_start);
    EXPECT_EQ(lines[2], k_utf8_line);
    EXPECT_EQ(lines[3], "フェイズ：<ドキュメント読み込み>");
    EXPECT_EQ(lines.back(), k_done);
    EXPECT_EQ(host.compile_status(), 1) << "only the missing picture warns";
    EXPECT_TRUE(read_file("output/html/page00000001.html") == page1) << read_file("output/html/page00000001.html");
    EXPECT_TRUE(read_file("output/html/page00000002.html") == page2) << read_file("output/html/page00000002.html");
    EXPECT_TRUE(read_file("output/html/menu0001.html") == menu1) << read_file("output/html/menu0001.html");
  }
}

TEST_F(Encoding, Utf8TemplateIsUsedAsItIs) {
  const std::string own = u8(u8"<meta charset=\"UTF-8\">© 2024 \U0001F332 <!--yqtb_page_text-->");
  write_file("template_page.html", own);
  compile(u8(u8"森の小道\n"));
  EXPECT_EQ(host.lines.back(), k_done);
  EXPECT_TRUE(conversion_lines(host.lines).empty());
  const std::string filled = u8(u8"<meta charset=\"UTF-8\">© 2024 \U0001F332 森の小道");
  EXPECT_TRUE(read_file("output/html/page00000001.html") == filled);
}

struct l_fault {
  const char* title;
  std::string document;
  std::vector<std::string> reading;  // the messages of the reading phase
};

std::string invalid(const std::string& bytes, int column) {
  return k_invalid + "（" + bytes + "、" + std::to_string(column) + "文字目）";
}

const l_fault k_faults[] = {
    {"broken byte in a BOM book", "\xEF\xBB\xBF# note\nt\n\xFF\n", {"エラー[00003行目]：" + invalid("0xFF", 1)}},
    {"the BOM is no column", "\xEF\xBB\xBF\xFFt\n", {"エラー[00001行目]：" + invalid("0xFF", 1)}},
    {"cut character at the end of a BOM book", "\xEF\xBB\xBFt\n\xE6\xA3", {"エラー[00002行目]：" + invalid("0xE6 0xA3", 1)}},
    {"ill-formed sequences in a row are one message", "\xEF\xBB\xBFt\nab\xED\xA0\x80" "c\xC0\n",
     {"エラー[00002行目]：" + invalid("0xED 0xA0 0x80", 3), "エラー[00002行目]：" + invalid("0xC0", 7)}},
    {"a long run shows its first eight bytes", "\xEF\xBB\xBFt\n" + std::string(10, '\xFE'),
     {"エラー[00002行目]：" + k_invalid + "（0xFE 0xFE 0xFE 0xFE 0xFE 0xFE 0xFE 0xFE …、1文字目）"}},
    {"after the cut, the characters before it counted", "\xEF\xBB\xBF" + std::string(3000, 'x') + u8(u8"\U0001F332") + "\xFF\n",
     {"警告[00001行目]：行が2047バイトを超えたため、超えた部分を切り捨てました", "エラー[00001行目]：" + invalid("0xFF", 3002)}},
    {"before the line's other messages", "\xEF\xBB\xBF" + u8(u8"t\n$bogus=\U0001F332") + "\xFF\n",
     {"エラー[00002行目]：" + invalid("0xFF", 9), "警告[00002行目]：[bogus] このコンパイラでは認識されないプロパティがあります",
      "警告[00002行目]：無視されますが、他形式のソースドキュメントの可能性があります"}},
};

// Bytes that are not UTF-8 are errors of their line naming the bytes and the
// column: nothing is written.
TEST_F(Encoding, FaultsOfAUtf8DocumentAreErrorsOfTheirLine) {
  for (const l_fault& f : k_faults) {
    SCOPED_TRACE(f.title);
    host.lines.clear();
    remove_output();
    auto lines = compile(f.document);
    std::vector<std::string> expected = {"YQTBファイル:(" + os_path(m_dir, "book.yqtb") + ")", k_start, k_utf8_line,
                                         "フェイズ：<ドキュメント読み込み>"};
    expected.insert(expected.end(), f.reading.begin(), f.reading.end());
    // Each document is one page: only the output is left out.
    expected.insert(expected.end(), {"フェイズ：<ページとチャプターを構成>", "チャプター数：1", "ページ数：1",
                                     "フェイズ：<ラベルチェック>", k_failed});
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(exists("output"));
  }
}

// The characters without a CP932 form that find the user-defined area full:
// one error, at the first of them, and nothing written; those that have a
// code keep it.
TEST_F(Encoding, AFullUserDefinedAreaIsOneErrorAtTheFirstCharacterThatFindsNoCode) {
  auto lines = compile(full_area_and(u8(u8"ok\U00020000\n\U0001F600\n\U0001F332\u2014\n")));
  std::vector<std::string> errors;
  for (const std::string& line : lines) {
    if (line.rfind("エラー", 0) == 0) errors.push_back(line);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"エラー[00021行目]：" + k_area_full + "（U+1F600、1文字目）"});
  EXPECT_EQ(lines.back(), k_failed);
  EXPECT_FALSE(exists("output"));
}

// Labels match by their bytes: a composed and a decomposed é are two labels.
TEST_F(Encoding, LabelsOfAUtf8BookMatchByTheirBytes) {
  compile(u8(u8"t\n@caf\u00E9=composed\n@cafe\u0301=decomposed\n\n:caf\u00E9\nu\n\n:cafe\u0301\nv\n"));
  EXPECT_EQ(host.lines.back(), k_done);
  std::string first = page(1);
  EXPECT_NE(first.find(u8(u8"<a href=\"page00000002.html\">composed</a>")), std::string::npos) << first;
  EXPECT_NE(first.find(u8(u8"<a href=\"page00000003.html\">decomposed</a>")), std::string::npos) << first;
}

// A comment line is dropped whole: what it holds is no error of a UTF-8 book.
TEST_F(Encoding, CommentLinesOfAUtf8BookMayHoldAnything) {
  for (std::string document : {u8(u8"# 森 — 🌲 ©\nt\n"), std::string("\xEF\xBB\xBF#\xFF\xFE\nt\n#\xE6\xA3")}) {
    host.lines.clear();
    remove_output();
    auto lines = compile(document);
    EXPECT_TRUE(has_line(k_utf8_line));
    EXPECT_EQ(lines.back(), k_done) << document;
    EXPECT_EQ(host.compile_status(), 0) << document;
  }
}

TEST_F(Encoding, ChosenEncodingOverridesTheDocument) {
  // Read as Shift_JIS, a UTF-8 book is what it always was: its bytes as they are.
  host.choose_encoding(QTBconsoleHost::encoding_shift_jis);
  compile(u8(u8"森\n"));
  EXPECT_FALSE(has_line(k_utf8_line));
  EXPECT_EQ(host.lines.back(), k_done);
  EXPECT_TRUE(read_file("output/html/page00000001.html").find(u8(u8"|森|")) == 0);

  // Read as UTF-8, a Shift_JIS book's Japanese is no UTF-8.
  host.lines.clear();
  host.choose_encoding(QTBconsoleHost::encoding_utf8);
  compile("t\n森\n");
  EXPECT_TRUE(has_line(k_utf8_line));
  EXPECT_TRUE(has_line("エラー[00002行目]：" + invalid("0x90", 1)));

  // An ASCII document read as UTF-8 gets UTF-8 link texts.
  host.lines.clear();
  remove_output();
  compile("t\n");
  EXPECT_EQ(host.lines.back(), k_done);
  EXPECT_NE(read_file("output/html/page00000001.html").find(u8(u8"[表紙へ]")), std::string::npos);
}

TEST_F(Encoding, AsciiDocumentStaysShiftJis) {
  compile("$name=Aki\nHello.\n");
  EXPECT_FALSE(has_line(k_utf8_line));
  EXPECT_EQ(host.lines.back(), k_done);
  EXPECT_NE(read_file("output/html/page00000001.html").find("[表紙へ]"), std::string::npos) << "in CP932";
}

struct l_mixed {
  const char* title;
  std::string document;
  std::string page_template;
  std::string menu_template;
  std::string cover_template;
  std::string converted;  // the line that names the converted templates; empty: none
  std::string page;       // the first page
  std::string menu_start;  // how the first chapter's menu starts
};

const l_mixed k_mixed[] = {
    {"Shift_JIS book, UTF-8 templates", "t\n森\n\nu\n\nv\n",
     u8(u8"<meta charset=\"utf-8\">森 — © 〜<!--yqtb_page_text-->"), u8(u8"©<!--yqtb_menu-->"), "cover",
     k_to_shift_jis + "template_page.html、template_menu.html", "<meta charset=\"Shift_JIS\">森 &#8212; &#169; &#12316;t<br>\r\n森",
     "&#169;"},
    {"Shift_JIS book, UTF-8 page template with a BOM", "森\n", "\xEF\xBB\xBF<!--yqtb_page_text-->", k_menu_template,
     "cover", k_to_shift_jis + "template_page.html", "森", "<a name"},
    {"ASCII book, Shift_JIS page template", "t\n", "森<!--yqtb_page_text-->", k_menu_template, "cover", "", "森t",
     "<a name"},
    {"ASCII book made UTF-8 by its page template, Shift_JIS menu and cover", "t\n", u8(u8"森<!--yqtb_page_text-->"),
     "メニュー<!--yqtb_menu-->", "表紙", k_to_utf8 + "template_menu.html、template_top.html", u8(u8"森t"),
     u8(u8"メニュー<a name")},
    {"UTF-8 book, Shift_JIS templates declaring it", u8(u8"森\n\n木\n"),
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">森<!--yqtb_page_text-->",
     "メニュー<!--yqtb_menu-->", "cover", k_to_utf8 + "template_page.html、template_menu.html",
     u8(u8"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">森森"), u8(u8"メニュー<a name")},
    {"UTF-8 book, an ASCII template declaring Shift_JIS", u8(u8"森\n"), "<META CHARSET='x-sjis'><!--yqtb_page_text-->",
     k_menu_template, "cover", k_to_utf8 + "template_page.html", u8(u8"<META CHARSET='UTF-8'>森"), "<a name"},
    {"UTF-8 book, ASCII templates", u8(u8"森\n"), k_page_template, k_menu_template, "cover", "", "", "<a name"},
    {"Shift_JIS book, Shift_JIS templates declaring it", "森\n", "<meta charset=\"Shift_JIS\">森<!--yqtb_page_text-->",
     "メニュー<!--yqtb_menu-->", "表紙", "", "<meta charset=\"Shift_JIS\">森森", "メニュー<a name"},
};

// A template in the other encoding than the book's is converted as it is
// read, its declared charset with it: one encoding per site. One line names
// the templates converted, once per compile however many files they make.
TEST_F(Encoding, TemplatesInTheOtherEncodingAreConvertedToTheBooks) {
  for (const l_mixed& m : k_mixed) {
    SCOPED_TRACE(m.title);
    write_file("template_page.html", m.page_template);
    write_file("template_menu.html", m.menu_template);
    write_file("template_top.html", m.cover_template);
    for (int compile_number = 0; compile_number < 2; ++compile_number) {
      host.lines.clear();
      remove_output();
      compile(m.document);
      EXPECT_EQ(host.lines.back(), k_done);
      std::vector<std::string> named = conversion_lines(host.lines);
      EXPECT_EQ(named, m.converted.empty() ? std::vector<std::string>{} : std::vector<std::string>{m.converted});
      if (!m.converted.empty()) {
        EXPECT_EQ(host.lines[host.lines.size() - 2], m.converted) << "after the output";
      }
      if (!m.page.empty()) {
        EXPECT_TRUE(read_file("output/html/page00000001.html").rfind(m.page, 0) == 0) << read_file("output/html/page00000001.html");
      }
      EXPECT_EQ(read_file("output/html/menu0001.html").rfind(m.menu_start, 0), 0u) << read_file("output/html/menu0001.html");
    }
  }
}

// The cover's template is copied as it is unless it needs converting.
TEST_F(Encoding, CoverTemplateIsConvertedOrCopiedAsItIs) {
  write_file("template_top.html", "<title>表紙</title>");
  compile(u8(u8"森\n"));
  EXPECT_TRUE(read_file("output/html/page00000000.html") == u8(u8"<title>表紙</title>"));
  EXPECT_EQ(conversion_lines(host.lines), std::vector<std::string>{k_to_utf8 + "template_top.html"});
  host.lines.clear();
  compile("森\n");
  EXPECT_TRUE(read_file("output/html/page00000000.html") == "<title>表紙</title>");
  EXPECT_TRUE(conversion_lines(host.lines).empty());
}

// Bytes of a template that are neither UTF-8 nor CP932 are named, once.
TEST_F(Encoding, ATemplateThatIsNeitherEncodingIsNamedOnce) {
  write_file("template_page.html", "\x85\x40<!--yqtb_page_text-->");
  compile(u8(u8"森\n\n木\n\n林\n"));
  EXPECT_EQ(count_lines("警告[行数不明]：テンプレートにUTF-8でもShift_JISでもないバイトがあります：template_page.html"), 1);
  EXPECT_TRUE(read_file("output/html/page00000002.html") == u8(u8"\uFFFD木"));
}

// A document of ASCII alone is a UTF-8 book when its page template is UTF-8
// with a byte beyond ASCII or declares UTF-8; otherwise it stays Shift_JIS.
TEST_F(Encoding, AsciiDocumentTakesItsEncodingFromItsPageTemplate) {
  const struct {
    const char* title;
    std::string page_template;
    bool utf8;
  } templates[] = {
      {"UTF-8 with Japanese", u8(u8"<p>森</p><!--yqtb_page_text--><!--yqtb_page_index-->"), true},
      {"UTF-8 with a BOM", "\xEF\xBB\xBF<!--yqtb_page_text--><!--yqtb_page_index-->", true},
      {"ASCII declaring UTF-8", "<meta charset=\"UTF-8\"><!--yqtb_page_text--><!--yqtb_page_index-->", true},
      {"ASCII declaring utf8 in content",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; CHARSET = utf8\"><!--yqtb_page_index-->", true},
      {"ASCII declaring Shift_JIS", "<meta charset=\"Shift_JIS\"><!--yqtb_page_text--><!--yqtb_page_index-->", false},
      {"ASCII declaring nothing", "<!--yqtb_page_text--><!--yqtb_page_index-->", false},
      {"Shift_JIS with Japanese", "<p>森</p><!--yqtb_page_text--><!--yqtb_page_index-->", false},
  };
  for (const auto& t : templates) {
    SCOPED_TRACE(t.title);
    host.lines.clear();
    remove_output();
    write_file("template_page.html", t.page_template);
    auto lines = compile("$name=Aki\nHello.\n");
    EXPECT_EQ(has_line(k_utf8_line), t.utf8);
    EXPECT_EQ(lines.back(), k_done);
    EXPECT_TRUE(conversion_lines(host.lines).empty());
    std::string link = t.utf8 ? u8(u8"[表紙へ]") : std::string("[表紙へ]");
    EXPECT_NE(read_file("output/html/page00000001.html").find(link), std::string::npos);
  }

  // The document's own bytes decide first; --encoding decides over both.
  write_file("template_page.html", u8(u8"森<!--yqtb_page_text-->"));
  host.lines.clear();
  compile("森\n");
  EXPECT_FALSE(has_line(k_utf8_line));
  EXPECT_EQ(conversion_lines(host.lines), std::vector<std::string>{k_to_shift_jis + "template_page.html"});
  host.lines.clear();
  host.choose_encoding(QTBconsoleHost::encoding_shift_jis);
  compile("t\n");
  host.choose_encoding(QTBconsoleHost::encoding_auto);
  EXPECT_FALSE(has_line(k_utf8_line));

  // Without a page template the document stays Shift_JIS.
  std::filesystem::remove(os_path(m_dir, "template_page.html"));
  host.lines.clear();
  compile("t\n");
  EXPECT_FALSE(has_line(k_utf8_line));
}

// A picture or another file that is no book is refused before anything is
// written: an existing site stays as it was.
TEST_F(Encoding, FileThatIsNoBookIsRefused) {
  write_file("book.yqtb", "t\n");
  ASSERT_FALSE(host.compile(os_path(m_dir, "book.yqtb")));
  ASSERT_TRUE(exists("output/html/page00000001.html"));
  const std::string site_page = read_file("output/html/page00000001.html");
  for (const std::string& file : {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::string("%PDF-1.7\n")}) {
    host.lines.clear();
    write_file("book.yqtb", file);
    EXPECT_TRUE(host.compile(os_path(m_dir, "book.yqtb")));
    EXPECT_EQ(host.lines, std::vector<std::string>{"ファイル:(" + os_path(m_dir, "book.yqtb") + ")はYQTBドキュメントではありません"});
    EXPECT_TRUE(read_file("output/html/page00000001.html") == site_page);
    EXPECT_FALSE(host.source_file().is_open());
  }
}

}  // namespace
