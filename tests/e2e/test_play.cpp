// yqtbc --play on small books, its answers from a file as standard input:
// the transcript of a path, each way of answering, both encodings, a book
// with errors, and nothing written. Literals stay UTF-8.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/hostile/support.h"

namespace {

namespace fs = std::filesystem;
using n_hostile::run;
using n_hostile::t_run;
using n_test::split_lines;
using n_test::write_bytes;

// A story of two endings: a choice at the entrance, a jump from the left
// path to the lake; each path its own ending. Line ends only, so that the
// same text serves both encodings.
const std::string k_book =
    "$chapter=森\n"
    "$name=アキ\n"
    "森の入り口だ。<b>どっちへ</b>行こう？\n"
    "@left=左の小道へ\n"
    "@right=右の川へ\n"
    "\n"
    ":left\n"
    "$image=flower.png\n"
    "花が咲いている。<br>きれいだ。\n"
    "@lake\n"
    "\n"
    ":right\n"
    "$monologue\n"
    "川の音 &amp; 風の音。\n"
    "$end\n"
    "\n"
    ":lake\n"
    "湖に着いた。\n"
    "$end\n";

// The transcript of the left path to the lake, then the end of the input.
const std::string k_left_path =
    "── 1ページ（チャプター1） ──\n"
    "\n"
    "アキ\n"
    "「森の入り口だ。どっちへ行こう？」\n"
    "\n"
    " 1) 左の小道へ\n"
    " 2) 右の川へ\n"
    " 3) [章の最初へ]\n"
    " 4) [表紙へ]\n"
    "b：戻る　r：最初から　q：終わる\n"
    "番号を選んでください> 1\n"
    "\n"
    "── 2ページ（チャプター1、ラベルleft） ──\n"
    "\n"
    "花が咲いている。\n"
    "きれいだ。\n"
    "［画像：flower.png］\n"
    "\n"
    " 1) [次へ]\n"
    " 2) [章の最初へ]\n"
    " 3) [表紙へ]\n"
    "b：戻る　r：最初から　q：終わる\n"
    "番号を選んでください> 1\n"
    "\n"
    "── 4ページ（チャプター1、ラベルlake） ──\n"
    "\n"
    "湖に着いた。\n"
    "\n"
    " 1) [章の最初へ]\n"
    " 2) [表紙へ]\n"
    "── おしまい（r で最初から） ──\n"
    "b：戻る　r：最初から　q：終わる\n"
    "番号を選んでください> \n";

std::string cp932_of(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no CP932 converter)";
  std::string out(utf8.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  std::size_t done = iconv(cd, &in, &in_left, &to, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return "(not CP932)";
  out.resize(out.size() - out_left);
  return out;
}

// The pages a transcript shows, by their headings' numbers; 0 for the cover.
std::vector<int> pages_shown(const std::string& out) {
  std::vector<int> pages;
  for (const std::string& line : split_lines(out)) {
    if (line == "── 表紙 ──") pages.push_back(0);
    else if (line.rfind("── ", 0) == 0 && line.find("ページ（") != std::string::npos) pages.push_back(std::stoi(line.substr(std::string("── ").size())));
  }
  return pages;
}

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(YQTB_E2E_CASES) / "templates", m_dir, fs::copy_options::recursive);
    write_bytes(m_dir / "book.yqtb", cp932_of(k_book));
  }

  // yqtbc with the arguments (the book last), answers as its standard input.
  t_run play(const std::string& answers, std::vector<std::string> args = {"--play", "book.yqtb"}) {
    write_bytes(m_dir / "answers.txt", answers);
    std::string input = (m_dir / "answers.txt").string();
    args.insert(args.begin(), YQTBC);
    args.insert(args.begin() + 1, "--lang=ja");
    return run(args, m_dir, [&input] {
      int fd = open(input.c_str(), O_RDONLY);
      if (fd >= 0) dup2(fd, 0);
    });
  }

  t_temp_folder m_temp{"yqtbc-play"};
  const fs::path m_dir = m_temp.path().empty() ? fs::path() : fs::canonical(m_temp.path());
};

TEST_F(Play, APathIsItsTranscriptAndNothingIsWritten) {
  t_run played = play("1\n1\n");
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.err, "");
  EXPECT_EQ(played.out, k_left_path);
  EXPECT_FALSE(fs::exists(m_dir / "output"));
}

// Each way of answering, as the pages it shows.
TEST_F(Play, AnswersLeadWhereTheyShould) {
  struct {
    const char* title;
    std::string answers;
    std::vector<int> pages;
    std::vector<std::string> notes;  // lines about answers, in order
  } cases[] = {
      {"the other ending", "2\n", {1, 3}, {}},
      {"back, then the other way", "1\nb\n2\n", {1, 2, 1, 3}, {}},
      {"restart from an ending", "2\nr\n1\n", {1, 3, 1, 2}, {}},
      {"the cover and a chapter from it", "4\n1\n", {1, 0, 1}, {}},
      {"quit leaves the rest unread", "1\nq\n1\n", {1, 2}, {}},
      {"choices out of range, words and blanks", "5\n0\nleft\n\n  2  \n", {1, 3},
       {"「5」は選べません：1から4の番号か、b、r、q を入力してください",
        "「0」は選べません：1から4の番号か、b、r、q を入力してください",
        "「left」は選べません：1から4の番号か、b、r、q を入力してください"}},
      {"nothing to go back to", "b\n", {1}, {"戻るページがありません"}},
      {"full-width digits and letters, CR LF", "\xEF\xBC\x91\r\n\xEF\xBD\x82\r\n", {1, 2, 1}, {}},
      {"the end of the input at once", "", {1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    t_run played = play(c.answers);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(pages_shown(played.out), c.pages) << played.out;
    std::vector<std::string> notes;
    for (const std::string& line : split_lines(played.out)) {
      if (line.find("選べません") != std::string::npos || line.find("戻るページ") != std::string::npos) notes.push_back(line);
    }
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(played.out.back(), '\n');
  }
}

// A UTF-8 book shows the characters Shift_JIS lacks as typed; an English
// play has English words around the book's own.
TEST_F(Play, AUtf8BookShowsItsCharactersAsTyped) {
  std::string book = n_test::replace_all(k_book, "湖に着いた。", "湖に着いた🌲〜¥。");
  write_bytes(m_dir / "book.yqtb", "\xEF\xBB\xBF" + book);
  t_run played = play("1\n1\n");
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, n_test::replace_all(k_left_path, "湖に着いた。", "湖に着いた🌲〜¥。"));

  t_run english = play("2\n", {"--lang=en", "--play", "book.yqtb"});
  std::vector<std::string> lines = split_lines(english.out);
  for (const char* wanted : {"-- page 1 (chapter 1) --", "-- page 3 (chapter 1, label right) --", "（川の音 & 風の音。）",
                             "-- The end (r starts again) --", "b: back  r: restart  q: quit"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted << " in\n" << english.out;
  }
}

// A book with errors is not played: its lines as -q shows them, status 1.
// The player's options are refused with the compile's own.
TEST_F(Play, ABookWithErrorsIsNotPlayed) {
  write_bytes(m_dir / "book.yqtb", cp932_of(n_test::replace_all(k_book, "@lake\n", "@lakes\n")));
  t_run played = play("1\n");
  EXPECT_EQ(played.status, 1);
  EXPECT_EQ(played.out,
            "エラー[00010行目]：ラベル（lakes）はページが所属するチャプター内で宣言されていません（lakeの書き間違いではありませんか）\n"
            "== 続行不可能なエラーによりコンパイルを中止します ==\n");
  t_run missing = play("", {"--play", "nothere.yqtb"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "ファイル:(" + (m_dir / "nothere.yqtb").string() + ")のオープンに失敗しました\n");
  for (const char* option : {"--watch", "--check", "--clean", "-q"}) {
    t_run refused = play("", {"--play", option, "book.yqtb"});
    EXPECT_EQ(refused.status, 2) << option;
    std::string name = option[1] == 'q' ? "quiet" : option + 2;
    EXPECT_EQ(split_lines(refused.err).at(0), "yqtbc: オプション '--" + name + "' は --play と一緒に使えません") << option;
  }
}

}  // namespace
