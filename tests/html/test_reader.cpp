// Whole compiles of small documents: every diagnostic of the format with its
// exact console line.
#include "compile_fixture.h"
#include "support/file_bytes.h"

namespace {

// The expected console output is pieced together from these fragments, so a changed phase text is
// corrected here and not in each test.
const std::string k_compose = "フェイズ：<ページとチャプターを構成>";
const std::string k_label_check = "フェイズ：<ラベルチェック>";
// These three lines are expected only after a compile without errors; an error ends the output at
// the label check or earlier.
const std::vector<std::string> k_output = {"フェイズ：<パスの作成>", "フェイズ：<ページHTMLの作成と出力>",
                                           "フェイズ：<チャプターHTMLの作成と出力>"};

// Flattens the parts in the order given, so an expectation reads in console order: reading
// messages, compose phase, counts, label check, output. An empty part adds nothing, which lets a
// row without messages go through the same expression as the others.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Chapters come first, then pages, and both are plain ints, so swapped arguments would still
// compile. counts(1, 3) gives "チャプター数：1" and "ページ数：3".
std::vector<std::string> counts(int chapters, int pages) {
  return {"チャプター数：" + std::to_string(chapters), "ページ数：" + std::to_string(pages)};
}

// Supplies the files a compile needs to get through its output phases. The tests then compare the
// lines that compile() returns, and they empty host.lines before each further compile so that a
// comparison sees one document's messages only.
class Reader : public t_compile_test {
 protected:
  void SetUp() override {
    t_compile_test::SetUp();
    // All four templates get the same body, because the tests here look at messages and not at the
    // HTML that is written.
    for (const char* name : {"template_page.html", "template_menu.html", "template_chapter.html", "template_top.html"})
      write_file(name, "<!--yqtb_page_text--><!--yqtb_menu--><!--yqtb_chapter_menu-->");
    // The PageRules rows name this picture in $chapter_icon, among them the one that has to
    // compile without a message.
    write_file("i.png", "picture");
  }
};

struct l_case {
  const char* title;
  std::string document;
  std::vector<std::string> reading;  // messages while the document is read
  bool reading_errors;               // an error stops the compile after the label check
};

// Every row of the format's diagnostics, each on its own small document.
const l_case k_diagnostics[] = {
    {"property alone", "t\n$\n", {"エラー[00002行目]：プロパティの宣言が不正です"}, true},
    {"property name empty", "t\n$=x\n", {"エラー[00002行目]：プロパティの設定が不正です"}, true},
    {"property name blank", "t\n$   \n", {"エラー[00002行目]：プロパティの設定が不正です"}, true},
    {"unknown property",
     "t\n$colour=x\n",
     {"警告[00002行目]：[colour] このコンパイラでは認識されないプロパティがあります",
      "警告[00002行目]：無視されますが、他形式のソースドキュメントの可能性があります"},
     false},
    {"property set twice",
     "t\n$keep\n$keep\n",
     {"警告[00003行目]：[keep] 同ページ内に同じプロパティが複数設定されています、後の記述で設定を上書きします"},
     false},
    {"label alone", "t\n:\n", {"エラー[00002行目]：ラベルの宣言が不正です"}, true},
    {"second label", ":a\n: b \nt\n", {"エラー[00002行目]：（ b ）同一ページ内でラベルが複数指定されています"}, true},
    {"equals in label", "t\n:a=b\n", {"エラー[00002行目]：（a=b）ラベルに＝記号を使用することは出来ません"}, true},
    {"label blank", "t\n:  \n", {"エラー[00002行目]：ラベルの宣言が不正です"}, true},
    {"second default jump", "t\n@next\n@\n:next\n", {"エラー[00003行目]：同ページ内でデフォルトジャンプが複数宣言されています"},
     true},
    {"second jump", "t\n@\n@next\n", {"エラー[00003行目]：同ページ内でジャンプが複数宣言されています"}, true},
};

// Each document in the table is a single page of a single chapter, so counts(1, 1) fits every row.
// The rows also leave the label check silent: in "second default jump" the page itself declares
// :next, and in "second jump" the jump that stays in force is the default one, which needs no
// label. A new row has to keep to both conditions.
TEST_F(Reader, EveryDiagnosticShowsItsLine) {
  for (const l_case& c : k_diagnostics) {
    host.lines.clear();
    auto lines = compile(c.document);
    // Messages found while reading come before the compose phase. The counts and the label check
    // still follow after a reading error, so only the output phases depend on reading_errors.
    std::vector<std::string> expected = join({c.reading, {k_compose}, counts(1, 1), {k_label_check}});
    if (!c.reading_errors) expected = join({expected, k_output});
    EXPECT_EQ(lines, framed(expected, c.reading_errors)) << c.title;
  }
}

// Every message about a line, in both forms: the console's line and the
// editor form with the line and the column to edit.
struct l_placed {
  const char* title;
  std::string document;
  // The pairs stand in the order in which the messages appear. @DIR@ takes the place of the test's
  // own directory, which the test swaps out of the real lines before comparing.
  std::vector<std::pair<std::string, std::string>> messages;  // console form, editor form
};

const l_placed k_placed[] = {
    {"property alone", "t\n$\n", {{"エラー[00002行目]：プロパティの宣言が不正です", "book.yqtb:2:1: error: プロパティの宣言が不正です [YQ2011]"}}},
    {"property name empty", "t\n$=x\n",
     {{"エラー[00002行目]：プロパティの設定が不正です", "book.yqtb:2:1: error: プロパティの設定が不正です [YQ2012]"}}},
    {"property set twice", "t\n$keep\n$keep\n",
     {{"警告[00003行目]：[keep] 同ページ内に同じプロパティが複数設定されています、後の記述で設定を上書きします",
       "book.yqtb:3:1: warning: [keep] 同ページ内に同じプロパティが複数設定されています、後の記述で設定を上書きします [YQ2017]"}}},
    {"second label", ":a\n:b\nt\n",
     {{"エラー[00002行目]：（b）同一ページ内でラベルが複数指定されています",
       "book.yqtb:2:1: error: （b）同一ページ内でラベルが複数指定されています [YQ2032]"}}},
    {"duplicate label", "t\n\n:a\nu\n\nv\n:a\n",
     {{"エラー[00007行目]：ページで指定されているラベル（a）は既に2ページ[3行目]で使用されています",
       "book.yqtb:7:1: error: ページで指定されているラベル（a）は既に2ページ[3行目]で使用されています [YQ2031]"}}},
    {"second jump", "t\n@\n@a\n:a\n",
     {{"エラー[00003行目]：同ページ内でジャンプが複数宣言されています", "book.yqtb:3:1: error: 同ページ内でジャンプが複数宣言されています [YQ2042]"}}},
    {"jump to a missing label", "t\nu\n@gone\n",
     {{"エラー[00003行目]：ラベル（gone）はページが所属するチャプター内で宣言されていません",
       "book.yqtb:3:1: error: ラベル（gone）はページが所属するチャプター内で宣言されていません [YQ3203]"}}},
    {"choice to a missing label", "t\n@a=x\n\n:a\nu\n@b=y\n",
     {{"エラー[00006行目]：ラベル（b）はページが所属するチャプター内で宣言されていません",
       "book.yqtb:6:1: error: ラベル（b）はページが所属するチャプター内で宣言されていません [YQ3203]"}}},
    {"page without text", "t\n\n$name=a\n",
     {{"エラー[00003行目]：表示すべきテキストがありません", "book.yqtb:3:1: error: 表示すべきテキストがありません [YQ3101]"}}},
    {"overlong line", "t" + std::string(3000, 'x') + "\n",
     {{"警告[00001行目]：行が2047バイトを超えたため、超えた部分を切り捨てました",
       "book.yqtb:1:1: warning: 行が2047バイトを超えたため、超えた部分を切り捨てました [YQ2003]"}}},
    {"a character of a UTF-8 book beyond the codes for those without a Shift_JIS form", full_area_and("$name=\xE2\x80\x94\n"),
     {{"エラー[00020行目]：Shift_JISで表せない文字は1つのブックに1880種類までです（U+2014、7文字目）",
       "book.yqtb:20:7: error: Shift_JISで表せない文字は1つのブックに1880種類までです（U+2014、7文字目） [YQ2004]"}}},
    {"bytes of a UTF-8 book that are no UTF-8", "\xEF\xBB\xBF\x82\xA0\xFF\n",
     {{"エラー[00001行目]：UTF-8として正しくないバイトがあります（0x82 0xA0 0xFF、1文字目）",
       "book.yqtb:1:1: error: UTF-8として正しくないバイトがあります（0x82 0xA0 0xFF、1文字目） [YQ2005]"}}},
    {"a # right after the signal", "t\n@#x\n",
     {{"エラー[00002行目]：行頭の@のすぐ後に#は書けません、この行は読み飛ばします（コメントは行頭に#を書きます）",
       "book.yqtb:2:1: error: 行頭の@のすぐ後に#は書けません、この行は読み飛ばします（コメントは行頭に#を書きます） [YQ2006]"}}},
    {"a label of another chapter", "t\n@far\n\n$chapter\n:far\nu\n",
     {{"エラー[00002行目]：ラベル（far）はページが所属するチャプター内で宣言されていません（チャプター2の2ページのラベルです、"
       "ジャンプと選択肢は同じチャプターの中でしか使えません）",
       "book.yqtb:2:1: error: ラベル（far）はページが所属するチャプター内で宣言されていません（チャプター2の2ページのラベルです、"
       "ジャンプと選択肢は同じチャプターの中でしか使えません） [YQ3205]"}}},
    {"a jump on an ending", ":t\nt\n$end\n@t\n",
     {{"警告[00004行目]：$endプロパティが設定されているページのジャンプは使われません",
       "book.yqtb:4:1: warning: $endプロパティが設定されているページのジャンプは使われません [YQ3108]"}}},
    {"internal error without a line", "# a\n",
     {{"内部エラー：出力すべき内容がありません、もしくはコンパイラにバグがある可能性があります",
       "book.yqtb: error: 出力すべき内容がありません、もしくはコンパイラにバグがある可能性があります [YQ3005]"}}},
    {"error without a line", "$template=none.html\nt\n",
     {{"エラー[行数不明]：テンプレート(@DIR@/none.html)がありません：$templateで指定したファイルをドキュメントのフォルダに置いてください",
       "book.yqtb: error: テンプレート(@DIR@/none.html)がありません：$templateで指定したファイルをドキュメントのフォルダに置いてください [YQ4108]"}}},
};

// Keeps the messages and drops phase and count lines, which the two forms are not compared on.
// rfind with position 0 matches at the start only, so a message text in the middle of a line does
// not count. The last prefix covers the editor form both with and without a line number.
bool is_diagnostic(const std::string& line) {
  return line.rfind("警告[", 0) == 0 || line.rfind("エラー[", 0) == 0 || line.rfind("内部エラー：", 0) == 0 ||
         line.rfind("book.yqtb", 0) == 0;
}

// Compiles each document twice, once per form, and compares just the diagnostics. A message that
// is missing, extra or out of order in one form therefore fails on its own, with the form named in
// the output.
TEST_F(Reader, EveryMessageAboutALineNamesItInBothForms) {
  for (const l_placed& c : k_placed) {
    SCOPED_TRACE(c.title);
    for (bool editor : {false, true}) {
      host.lines.clear();
      remove_output();
      host.set_diagnostic_form(editor ? QTBconsoleHost::form_editor : QTBconsoleHost::form_console, "book.yqtb");
      std::vector<std::string> shown;
      for (const std::string& line : compile(c.document)) {
        // The message holds the full path of the missing template, which depends on where the test
        // runs; replacing it makes the line comparable with the fixed text in the table.
        if (is_diagnostic(line)) shown.push_back(n_test::replace_all(line, os_path(m_dir, "none.html"), "@DIR@/none.html"));
      }
      std::vector<std::string> wanted;
      for (const auto& [console, in_editor] : c.messages) wanted.push_back(editor ? in_editor : console);
      EXPECT_EQ(shown, wanted) << (editor ? "editor form" : "console form");
    }
  }
  host.set_diagnostic_form(QTBconsoleHost::form_console);
}

// A name close to one of the vocabulary's is named in the first warning: a
// swap, a letter too many or too few, another letter, or the case.
TEST_F(Reader, AnUnknownPropertyNearAKnownOneGetsAHint) {
  // A null second entry means that no hint may appear. The hint reaches beyond one wrong letter:
  // "img" and "monolog" each lack two, and "NAME" differs in the case of all four. "bgm" and
  // "speaker" pin the other side, where nothing is close enough.
  const std::pair<const char*, const char*> names[] = {
      {"nmae", "name"},   {"Name", "name"},         {"NAME", "name"},       {"names", "name"},
      {"imgae", "image"}, {"img", "image"},         {"chpter", "chapter"},  {"chapter_ico", "chapter_icon"},
      {"nex", "next"},    {"index_chaptr", "index_chapter"}, {"monolog", "monologue"},
      {"bgm", nullptr},   {"colour", nullptr},      {"x", nullptr},         {"speaker", nullptr},
  };
  for (const auto& [typed, meant] : names) {
    host.lines.clear();
    auto lines = compile(std::string("t\n$") + typed + "=ユウ\n");
    // Indexes 3 and 4 are read below, so the assertion leaves the test early instead of reading
    // past the end of a shorter list.
    ASSERT_GE(lines.size(), 5u);
    std::string warning = std::string("警告[00002行目]：[") + typed + "] このコンパイラでは認識されないプロパティがあります";
    // The hint is appended to the first warning and adds no line of its own, so the second warning
    // stays at index 4.
    if (meant) warning += std::string("（$") + meant + "の書き間違いではありませんか）";
    EXPECT_EQ(lines[3], warning);
    EXPECT_EQ(lines[4], "警告[00002行目]：無視されますが、他形式のソースドキュメントの可能性があります");
    // The status is 0 for a compile without messages, 1 after a warning and -1 after an error; a
    // hint must not raise it.
    EXPECT_EQ(host.compile_status(), 1) << "still a warning";
  }
}

// The error names the second label's line and, in its text, the first
// one's; the earlier page keeps the label, so jumps to it resolve.
TEST_F(Reader, DuplicateLabelIsOneErrorAtItsLine) {
  struct {
    const char* title;
    std::string document;
    std::vector<std::string> expected;
  } cases[] = {
      {"one chapter, the last page without a final line break",
       "$name=a\n:x\nt\n\nu\n@x\n\n:x\nv",
       join({{"エラー[00008行目]：ページで指定されているラベル（x）は既に1ページ[2行目]で使用されています", k_compose},
             counts(1, 3),
             {k_label_check}})},
      {"another chapter",
       ":x\nt\n\n$chapter\n:x\nu\n@x=back\n",
       join({{"エラー[00005行目]：ページで指定されているラベル（x）は既に1ページ[1行目]で使用されています", k_compose},
             counts(2, 2),
             {k_label_check}})},
      {"before the page's other lines",
       ":x\nt\n\n:x\n$bogus\nu\n",
       join({{"エラー[00004行目]：ページで指定されているラベル（x）は既に1ページ[1行目]で使用されています",
              "警告[00005行目]：[bogus] このコンパイラでは認識されないプロパティがあります",
              "警告[00005行目]：無視されますが、他形式のソースドキュメントの可能性があります", k_compose},
             counts(1, 2),
             {k_label_check}})},
  };
  for (const auto& c : cases) {
    host.lines.clear();
    EXPECT_EQ(compile(c.document), framed(c.expected, true)) << c.title;
  }
}

// Label names are compared by their first 255 bytes only, yet the message prints the second label
// in full, including the part that was not compared.
TEST_F(Reader, LabelsAgreeingInTheirFirst255BytesAreOne) {
  // The first 255 bytes of both are the letter a. Byte 256 is a in the first and z in the second,
  // so they would be two labels if one more byte counted.
  std::string a(300, 'a'), b = std::string(255, 'a') + "zz";
  auto lines = compile(":" + a + "\nt\n\n$chapter\n:" + b + "\nu\n\n");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "エラー[00005行目]：ページで指定されているラベル（" + b + "）は既に1ページ[1行目]で使用されています");
}

// A signal followed by "#" is an error of its line, which is skipped; the
// reading goes on and reports what comes later.
TEST_F(Reader, SignalLineWhoseSecondFieldBeginsWithAHashIsAnErrorOfItsLine) {
  auto hash = [](const char* line, const char* signal) {
    return std::string("エラー[") + line + "行目]：行頭の" + signal +
           "のすぐ後に#は書けません、この行は読み飛ばします（コメントは行頭に#を書きます）";
  };
  struct {
    std::string document;
    std::vector<std::string> reading;
    int pages;
  } cases[] = {
      {"t\n@#x\nu\n$\n", {hash("00002", "@"), "エラー[00004行目]：プロパティの宣言が不正です"}, 1},
      {"t\n$#x=1\n\n:#y\nu\n", {hash("00002", "$"), hash("00004", ":")}, 2},
      // The skipped line opens its page, as any malformed line does; ": #x" is the label "#x".
      {"t\n\n@#x\n\n: #x\nu\n\nv\n@ #x\n", {hash("00003", "@")}, 4},
  };
  for (const auto& c : cases) {
    host.lines.clear();
    auto lines = compile(c.document);
    ASSERT_GE(lines.size(), 3 + c.reading.size()) << c.document;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 3 + c.reading.size()), c.reading) << c.document;
    EXPECT_TRUE(has_line("ページ数：" + std::to_string(c.pages))) << c.document;
    EXPECT_EQ(lines.back(), "== 続行不可能なエラーによりコンパイルを中止します ==");
  }
  // The page that the skipped line opened has no text; the label " #x" is found.
  EXPECT_TRUE(has_line("エラー[00003行目]：表示すべきテキストがありません"));
  EXPECT_EQ(count_lines("フェイズ：<ラベルチェック>"), 1);
  for (const std::string& line : host.lines) EXPECT_EQ(line.find("ラベル（#x）"), std::string::npos) << line;
}

// With no page at all the compose phase and the zero counts are still shown, and the internal
// error then takes the place of the label check.
TEST_F(Reader, EmptyDocumentHasNothingToOutput) {
  auto lines = compile("");
  EXPECT_EQ(lines, framed(join({{k_compose}, counts(0, 0),
                                {"内部エラー：出力すべき内容がありません、もしくはコンパイラにバグがある可能性があります"}}),
                          true));
  EXPECT_EQ(host.statuses.back(), "1行目を読み込み中・・・");
}

// Neither a comment nor a blank line opens a page, so this ends like the empty document. The
// message is second to last because the closing line of the compile follows it.
TEST_F(Reader, CommentsAndEmptyLinesOnlyMakeNoPage) {
  auto lines = compile("# a\n\n\n#b\n");
  EXPECT_EQ(lines[lines.size() - 2],
            "内部エラー：出力すべき内容がありません、もしくはコンパイラにバグがある可能性があります");
}

// The third status belongs to the attempt that finds the end: two lines give the numbers 1, 2 and
// 3.
TEST_F(Reader, StatusLineShowsOnePastTheLastLine) {
  compile("t\nu\n");
  ASSERT_GE(host.statuses.size(), 3u);
  EXPECT_EQ(host.statuses[0], "1行目を読み込み中・・・");
  EXPECT_EQ(host.statuses[2], "3行目を読み込み中・・・");
}

TEST_F(Reader, TheSixteenLineExampleCompilesClean) {
  auto lines = compile(
      "# a note\n$chapter=Start\n$name=Aki\nHello.\n@hall\n\n:hall\nWhich way?\n@left=Go left\n@right=Go right\n\n"
      ":left\nLeft room.\n\n:right\nRight room.");
  EXPECT_EQ(lines, framed(join({{k_compose}, counts(1, 4), {k_label_check}, k_output}), false));
  EXPECT_EQ(host.compile_status(), 0);
}

TEST_F(Reader, SixteenLineExampleWithoutItsLastLineFailsThePageRule) {
  auto lines = compile(
      "# a note\n$chapter=Start\n$name=Aki\nHello.\n@hall\n\n:hall\nWhich way?\n@left=Go left\n@right=Go right\n\n"
      ":left\nLeft room.\n\n:right\n");
  EXPECT_EQ(lines, framed(join({{k_compose, "エラー[00015行目]：表示すべきテキストがありません"}, counts(1, 4), {k_label_check}}),
                          true));
}

TEST_F(Reader, LineBreakFormsGiveTheSameLines) {
  for (std::string breaks : {"\n", "\r\n", "\r"}) {
    host.lines.clear();
    std::string doc = "t" + breaks + "$bogus" + breaks + breaks + "u" + breaks + "$bogus";
    auto lines = compile(doc);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3], "警告[00002行目]：[bogus] このコンパイラでは認識されないプロパティがあります");
    EXPECT_EQ(lines[5], "警告[00005行目]：[bogus] このコンパイラでは認識されないプロパティがあります");
  }
}

// The line is 3001 bytes long. What lies beyond the limit is dropped and not read as a further
// line, otherwise $bogus would be reported at a higher number than 2.
TEST_F(Reader, OverlongLineIsCutAndTheNextLineKeepsItsNumber) {
  auto lines = compile("t" + std::string(3000, 'x') + "\n$bogus\n");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "警告[00001行目]：行が2047バイトを超えたため、超えた部分を切り捨てました");
  EXPECT_EQ(lines[4], "警告[00002行目]：[bogus] このコンパイラでは認識されないプロパティがあります");
}

TEST_F(Reader, JumpIntoAnotherChapterIsAnErrorAndNothingIsWritten) {
  auto lines = compile("t\n@far\n\n$chapter\n:far\nu\n");
  EXPECT_EQ(lines, framed(join({{k_compose}, counts(2, 2), {k_label_check},
                                {"エラー[00002行目]：ラベル（far）はページが所属するチャプター内で宣言されていません"
                                 "（チャプター2の2ページのラベルです、ジャンプと選択肢は同じチャプターの中でしか使えません）"}}),
                          true));
  EXPECT_FALSE(exists("output/index.html"));
}

// A missing label close to one of the chapter's is named as the likely one;
// one that another chapter holds says which; anything else gets the plain error.
TEST_F(Reader, AMissingLabelGetsAHintWhereOneFits) {
  const std::string missing = "）はページが所属するチャプター内で宣言されていません";
  struct {
    const char* title;
    const char* label;  // jumped to from the first page
    std::string error;
  } cases[] = {
      {"a letter too few", "tunel", "ラベル（tunel" + missing + "（tunnelの書き間違いではありませんか）"},
      {"two neighbours swapped", "tunenl", "ラベル（tunenl" + missing + "（tunnelの書き間違いではありませんか）"},
      {"the case of a letter", "Tunnel", "ラベル（Tunnel" + missing + "（tunnelの書き間違いではありませんか）"},
      {"one character of a double-byte label", "森の出口", "ラベル（森の出口" + missing + "（森の入口の書き間違いではありませんか）"},
      {"a short label allows one edit", "cav", "ラベル（cav" + missing + "（caveの書き間違いではありませんか）"},
      {"the nearest wins over the first", "cavess", "ラベル（cavess" + missing + "（cavesの書き間違いではありませんか）"},
      {"of two as near, the first", "cave2", "ラベル（cave2" + missing + "（caveの書き間違いではありませんか）"},
      {"two edits are too many for a short one", "lake", "ラベル（lake" + missing},
      {"nothing close", "mountain", "ラベル（mountain" + missing},
      {"a label of the other chapter, even when one here is close", "tunnels",
       "ラベル（tunnels" + missing + "（チャプター2の6ページのラベルです、ジャンプと選択肢は同じチャプターの中でしか使えません）"},
  };
  for (const auto& c : cases) {
    host.lines.clear();
    remove_output();
    auto lines = compile(std::string("t\n@") + c.label +
                         "\n\n:tunnel\nu\n\n:森の入口\nv\n\n:cave\nw\n\n:caves\nx\n\n$chapter\n:tunnels\ny\n");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "エラー[00002行目]：" + c.error) << c.title;
  }
}

TEST_F(Reader, JumpOrChoiceToAMissingLabelIsAnErrorAtItsLine) {
  struct {
    std::string document;
    std::vector<std::string> reading;
    int pages;
    std::vector<std::string> checked;
  } cases[] = {
      {"t\n@a=x\n@b=y\n\n:a\nu\n",
       {},
       2,
       {"エラー[00003行目]：ラベル（b）はページが所属するチャプター内で宣言されていません"}},
      {"$name=n\nt\nu\n@gone\n@c=x\n@d=y\n\n:c\nv\n",
       {},
       2,
       {"エラー[00004行目]：ラベル（gone）はページが所属するチャプター内で宣言されていません",
        "エラー[00006行目]：ラベル（d）はページが所属するチャプター内で宣言されていません"}},
      // The second jump is reported; the first stays in force, at its own line.
      {"t\n@a\n@b\n",
       {"エラー[00003行目]：同ページ内でジャンプが複数宣言されています"},
       1,
       {"エラー[00002行目]：ラベル（a）はページが所属するチャプター内で宣言されていません"}},
  };
  for (const auto& c : cases) {
    host.lines.clear();
    auto lines = compile(c.document);
    EXPECT_EQ(lines, framed(join({c.reading, {k_compose}, counts(1, c.pages), {k_label_check}, c.checked}), true))
        << c.document;
  }
}

// An empty name before the equals sign makes a default jump, so "ignored" is not taken as a label
// and the missing target causes no error.
TEST_F(Reader, DefaultJumpIsNeverLookedUp) {
  auto lines = compile("t\n@=ignored\n\nu\n");
  EXPECT_EQ(lines, framed(join({{k_compose}, counts(1, 2), {k_label_check}, k_output}), false));
}

// The page number runs through the whole book and does not restart with a chapter: the first page
// of chapter 2 shows as 2-2.
TEST_F(Reader, CompositionStatusLinesCarryChapterAndPage) {
  compile("t\n\n$chapter\nu\n\nv\n");
  std::vector<std::string> composing;
  // The reading statuses are collected in the same list, so the composition ones are picked out by
  // their text.
  for (auto& s : host.statuses)
    if (s.find("チャプター処理中") != std::string::npos) composing.push_back(s);
  EXPECT_EQ(composing, (std::vector<std::string>{"[1-1]チャプター処理中・・・", "[2-2]チャプター処理中・・・",
                                                  "[2-3]チャプター処理中・・・"}));
}

TEST_F(Reader, PageRulesEachAloneAndAllTogether) {
  struct l_rule {
    const char* document;
    std::vector<std::string> messages;
    bool error;
  } rules[] = {
      {"$name=a\n", {"エラー[00001行目]：表示すべきテキストがありません"}, true},
      {"t\n\n$chapter_icon=i.png\nu\n", {"エラー[00003行目]：chapterページ以外でchapter関係のプロパティが設定されています"}, true},
      {"$chapter_icon=i.png\nt\n", {}, false},
      {"$name\n$monologue\nt\n", {"エラー[00001行目]：同ページ内でnameとmonologueが同時に指定されています"}, true},
      {"t\n\n:l\n$keep\nu\n", {"警告[00003行目]：ラベルが宣言されているページでは$keepプロパティは機能しません"}, false},
      {"t\n\n$chapter\n$keep\nu\n", {"警告[00003行目]：$chapterプロパティが設定されているページでは$keepプロパティは機能しません"},
       false},
      {"t\n\n$chapter\n$keep\n:l\nu\n",
       {"警告[00003行目]：ラベルが宣言されているページでは$keepプロパティは機能しません",
        "警告[00003行目]：$chapterプロパティが設定されているページでは$keepプロパティは機能しません"},
       false},
      {"t\n$end\n@a=A\n\n:a\nu\n", {"警告[00001行目]：$endプロパティが設定されているページに選択肢があります"}, false},
      {"t\n$end\n@a\n\n:a\nu\n", {"警告[00003行目]：$endプロパティが設定されているページのジャンプは使われません"}, false},
      {"t\n$end\n@\n", {}, false},
      {"t\n\n$chapter_icon=x\n$name\n$monologue\n$keep\n:l\n",
       {"エラー[00003行目]：表示すべきテキストがありません",
        "エラー[00003行目]：chapterページ以外でchapter関係のプロパティが設定されています",
        "エラー[00003行目]：同ページ内でnameとmonologueが同時に指定されています",
        "警告[00003行目]：ラベルが宣言されているページでは$keepプロパティは機能しません"},
       true},
  };
  for (auto& r : rules) {
    host.lines.clear();
    auto lines = compile(r.document);
    int pages = 1 + (std::string(r.document).find("\n\n") != std::string::npos);
    int chapters = 1 + (std::string(r.document).find("$chapter\n") != std::string::npos);
    std::vector<std::string> expected = join({{k_compose}, r.messages, counts(chapters, pages), {k_label_check}});
    if (!r.error) expected = join({expected, k_output});
    EXPECT_EQ(lines, framed(expected, r.error)) << r.document;
  }
}

TEST_F(Reader, WarningsAfterAnErrorKeepTheFailure) {
  compile("t\n:\n$bogus\n");
  EXPECT_EQ(host.compile_status(), -1);
  host.lines.clear();
  compile("t\n$bogus\n");
  EXPECT_EQ(host.compile_status(), 1);
}

}  // namespace

namespace {

// A converter that refuses one property name, as a converter hook may.
class t_refusing_converter : public QTBhtmlConverter {
 public:
  using QTBhtmlConverter::QTBhtmlConverter;
  e_property_answer recognise_property(const char* name, std::uint32_t line) override {
    return n_character::text_same(name, "forbidden") ? e_property_answer::refuse
                                                     : QTBhtmlConverter::recognise_property(name, line);
  }
};

// Runs the compile by hand, because the converter has to be the derived one. The refused property
// gives a single error and none of the warnings for an unknown property; like other reading errors
// it lets composing and the label check run but stops before the output.
TEST_F(Reader, APropertyTheConverterRefusesIsAnError) {
  write_file("book.yqtb", "t\n$forbidden=1\n");
  n_files::t_os_splitter splitter;
  host.source_path()->join(os_path(m_dir, "book.yqtb").c_str(), &splitter);
  ASSERT_FALSE(host.open_source_failed());
  n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<t_refusing_converter> converter;
  ASSERT_NE(converter.create(&host), nullptr);
  converter->start();
  // A result other than 0 means that work remains, so the loop runs the compile to its end before
  // the source is closed.
  while (n_process::t_compile_channel::step() != 0) {
  }
  host.close_source();
  EXPECT_EQ(host.lines, (std::vector<std::string>{"フェイズ：<ドキュメント読み込み>",
                                                  "エラー[00002行目]：[forbidden] 使用できないプロパティがありました",
                                                  "フェイズ：<ページとチャプターを構成>", "チャプター数：1", "ページ数：1",
                                                  "フェイズ：<ラベルチェック>"}));
}

}  // namespace

namespace {

// A host that rewrites the document in place (its inode kept, as an editor
// that saves over the file does) when a line it waits for is shown.
class t_rewriting_host : public t_recording_host {
 public:
  std::string path, bytes, when;

 protected:
  void show(const char* text, bool finished) override {
    t_recording_host::show(text, finished);
    if (when.empty() || std::string(text).find(when) == std::string::npos) return;
    when.clear();
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
};

// The pages take their text from the document again when they are written:
// one rewritten in place after it was read is an internal error, before the
// output or as soon as a page's lines are not the ones read, and no page is
// written from a document that changed before the output began.
TEST_F(Reader, ADocumentRewrittenAfterItWasReadIsAnInternalError) {
  const std::string document = "one\n\n$name=n\ntwo\nmore\n\nthree\n";
  const std::string changed = "ONE\n\nthe lines of the pages are others now\n";
  struct {
    const char* when;
    bool pages_written;
  } cases[] = {{"フェイズ：<ラベルチェック>", false}, {"ファイル作成中・・・", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    remove_output();
    write_file("book.yqtb", document);
    t_rewriting_host rewriting;
    rewriting.path = os_path(m_dir, "book.yqtb");
    rewriting.bytes = changed;
    rewriting.when = c.when;
    rewriting.compile(rewriting.path);
    const std::string error = "内部エラー：ドキュメント(" + rewriting.path + ")が読み込みの後に変更されました、もう一度コンパイルしてください";
    EXPECT_EQ(std::count(rewriting.lines.begin(), rewriting.lines.end(), error), 1) << c.when;
    EXPECT_EQ(rewriting.lines.back(), "== 続行不可能なエラーによりコンパイルを中止します ==");
    EXPECT_EQ(exists(page_file(1)), c.pages_written);
    EXPECT_FALSE(exists(page_file(2)));
    EXPECT_FALSE(exists(page_file(3)));
  }
}

}  // namespace
