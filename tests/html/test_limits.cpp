// The limits of the format and of the converter's buffers, shown in the
// written files: 2047-byte lines, 1 MiB fragments, ten fills per marker; and
// pathological documents that must compile to a verdict.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <cstdio>
#include <cstdlib>

#include "compile_fixture.h"
#include "frame/allocator.h"

namespace {

constexpr std::size_t k_line_limit = 2047;
constexpr std::size_t k_fragment_limit = 1048575;
const std::string k_break = "<br>\r\n";
const std::string k_done = "== コンパイルを終了します ==";
const std::string k_failed = "== 続行不可能なエラーによりコンパイルを中止します ==";

// Bytes that show where a cut fell: no two neighbouring runs of 10 agree.
std::string pattern(std::size_t n, char seed = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(seed + (i / 10 + i % 7) % 26);
  return s;
}

// Page, menu and chapter files hold exactly their one fragment.
class Limits : public t_compile_test {
 protected:
  void SetUp() override {
    t_compile_test::SetUp();
    write_file("template_page.html", "<!--yqtb_page_text-->");
    write_file("template_menu.html", "<!--yqtb_menu-->");
    write_file("template_chapter.html", "<!--yqtb_chapter_page-->");
    write_file("template_top.html", "cover");
  }
};

struct l_long_line {
  const char* title;
  std::string lead;  // bytes in front of the pattern
  std::size_t length;
  std::string line_break;
  bool cut;  // bytes beyond the limit were dropped
};

const std::string k_cut_warning = "警告[00001行目]：行が2047バイトを超えたため、超えた部分を切り捨てました";

// A physical line beyond 2047 bytes keeps its first 2047, trimmed after the
// cut, and says so; the rest of it, up to and including its line break, is no line.
const l_long_line k_long_lines[] = {
    {"just below the limit", "", 2046, "\n", false},
    {"at the limit", "", 2047, "\n", false},
    {"one past the limit", "", 2048, "\n", true},
    {"far past the limit", "", 10000, "\n", true},
    {"twice the limit and one", "", 2 * 2047 + 1, "\n", true},
    {"at the limit before CR LF", "", 2047, "\r\n", false},
    {"at the limit before CR", "", 2047, "\r", false},
    {"at the limit before NUL", "", 2047, std::string(1, '\0'), false},
    {"one past the limit before CR LF", "", 2048, "\r\n", true},
    {"one past the limit before CR", "", 2048, "\r", true},
    {"leading blanks count towards the limit", "  \t ", 3000, "\n", true},
    {"trailing blanks inside the limit are trimmed", "", 2040, std::string(20, ' ') + "\n", true},
};

TEST_F(Limits, LongLinesKeepTheirFirst2047BytesAndTheNextLineFollows) {
  for (const auto& c : k_long_lines) {
    SCOPED_TRACE(c.title);
    host.lines.clear();
    std::string line = c.lead + pattern(c.length);
    std::string document = line + c.line_break + "next" + c.line_break + "$bogus" + c.line_break;
    auto lines = compile(document);
    std::string kept = line.substr(0, std::min(line.size(), k_line_limit));
    kept.erase(0, kept.find_first_not_of(" \t"));
    kept.erase(kept.find_last_not_of(" \t") + 1);
    // One page: the cut rest made no line, so no empty line ended the page.
    EXPECT_EQ(page(1), kept + k_break + "next");
    EXPECT_FALSE(exists("output/html/page00000002.html"));
    EXPECT_EQ(has_line(k_cut_warning), c.cut);
    // The property line is line 3 whatever the physical length of line 1.
    EXPECT_TRUE(has_line("警告[00003行目]：[bogus] このコンパイラでは認識されないプロパティがあります"));
    EXPECT_EQ(lines.back(), k_done);
  }
}

TEST_F(Limits, CutIsReportedBeforeTheOtherMessagesOfItsLine) {
  auto lines = compile("t\n$bogus=" + pattern(3000) + "\n");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "警告[00002行目]：行が2047バイトを超えたため、超えた部分を切り捨てました");
  EXPECT_EQ(lines[4], "警告[00002行目]：[bogus] このコンパイラでは認識されないプロパティがあります");
  EXPECT_EQ(lines[5], "警告[00002行目]：無視されますが、他形式のソースドキュメントの可能性があります");
}

std::string repeated_text(const std::string& piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

struct l_japanese_line {
  const char* title;
  bool utf8;         // the document in UTF-8, else in Shift_JIS
  std::size_t lead;  // ASCII bytes in front of the characters
  std::size_t forests;
  std::string line_break;
  std::size_t kept;  // whole characters kept
  bool half;         // the lead byte of the next character kept too
  bool cut;
};

// 森 is two bytes of CP932 (three of UTF-8). The limit counts CP932 bytes; in
// a UTF-8 book the cut keeps whole characters, in a Shift_JIS book it keeps
// 2047 bytes as it always did.
const l_japanese_line k_japanese_lines[] = {
    {"UTF-8 at the limit", true, 1, 1023, "\n", 1023, false, false},
    {"UTF-8 one past the limit, inside a character", true, 0, 1024, "\n", 1023, false, true},
    {"UTF-8 two past the limit, between characters", true, 1, 1024, "\n", 1023, false, true},
    {"UTF-8 at the limit before CR LF", true, 1, 1023, "\r\n", 1023, false, false},
    {"UTF-8 past the limit before CR LF", true, 0, 1500, "\r\n", 1023, false, true},
    {"Shift_JIS one past the limit", false, 0, 1024, "\n", 1023, true, true},
    {"Shift_JIS past the limit before CR LF", false, 0, 1500, "\r\n", 1023, true, true},
    {"Shift_JIS at the limit before CR LF", false, 1, 1023, "\r\n", 1023, false, false},
};

TEST_F(Limits, LongJapaneseLinesInBothEncodings) {
  for (const auto& c : k_japanese_lines) {
    SCOPED_TRACE(c.title);
    host.lines.clear();
    remove_output();
    std::string forest = c.utf8 ? reinterpret_cast<const char*>(u8"森") : "森";
    std::string lead(c.lead, 'a');
    std::string document = lead + repeated_text(forest, c.forests) + c.line_break + "next" + c.line_break;
    auto lines = compile(document);
    std::string kept = lead + repeated_text(forest, c.kept) + (c.half ? "\x90" : "");
    EXPECT_TRUE(page(1) == kept + k_break + "next") << page(1).size() << " bytes";
    EXPECT_EQ(has_line(k_cut_warning), c.cut);
    EXPECT_EQ(has_line("文字コード：UTF-8"), c.utf8);
    EXPECT_EQ(lines.back(), k_done);
  }
}

// A document whose one fragment outgrows the buffer: the file that shows the
// fragment, the fragment uncut, and files of the same run that stay whole.
struct l_overflow {
  std::string document;
  std::string file;
  std::string whole;
  std::vector<std::pair<std::string, std::string>> intact;
};

l_overflow long_page_text() {
  l_overflow c{"", page_file(1), "", {}};
  for (int i = 0; i < 600; ++i) {
    std::string line = pattern(2047, static_cast<char>('a' + i % 20));
    c.document += line + "\n";
    c.whole += (i ? k_break : "") + line;
  }
  return c;
}

// Three pages of about 400 KiB each; the second and third continue the run.
l_overflow long_keep_run() {
  std::string document, texts[3];
  for (int p = 0; p < 3; ++p) {
    if (p) document += "$keep\n";
    for (int i = 0; i < 200; ++i) {
      std::string line = pattern(2047, static_cast<char>('a' + (p * 7 + i) % 20));
      document += line + "\n";
      texts[p] += (i ? k_break : "") + line;
    }
    document += "\n";
  }
  std::string second = texts[0] + k_break + texts[1];
  EXPECT_LT(second.size(), k_fragment_limit);
  return {document, page_file(3), second + k_break + texts[2],
          {{page_file(1), texts[0]}, {page_file(2), second}}};
}

l_overflow long_choice_chain() {
  l_overflow c{"t\n", page_file(1), "t", {}};
  for (int i = 0; i < 600; ++i) {
    std::string caption = pattern(2030, static_cast<char>('a' + i % 20));
    c.document += "@end=" + caption + "\n";
    c.whole += k_break + "<a href=\"page00000002.html\">" + caption + "</a>";
  }
  c.document += "\n:end\nu\n";
  return c;
}

l_overflow long_menu() {
  l_overflow c{"", "output/html/menu0001.html", "<a name=\"icon\">\r\nチャプター1</a><br>\r\n", {}};
  for (unsigned n = 1; n <= 600; ++n) {
    std::string entry = pattern(2030, static_cast<char>('a' + n % 20));
    c.document += "$page=" + entry + "\nt\n\n";
    char href[64];
    std::snprintf(href, sizeof href, "<a href=\"page%08u.html\" target=\"frame_page\">", n);
    c.whole += href + entry + "</a><br>\r\n";
  }
  return c;
}

const struct {
  const char* title;
  l_overflow (*make)();
} k_overflows[] = {
    {"page text", long_page_text},
    {"keep run", long_keep_run},
    {"choice chain", long_choice_chain},
    {"menu", long_menu},
};

TEST_F(Limits, AFragmentBeyondTheBufferIsCutAt1048575Bytes) {
  for (const auto& row : k_overflows) {
    SCOPED_TRACE(row.title);
    host.lines.clear();
    remove_output();
    l_overflow c = row.make();
    ASSERT_GT(c.whole.size(), k_fragment_limit);
    auto lines = compile(c.document);
    EXPECT_EQ(lines.back(), k_done);
    for (const auto& [file, text] : c.intact) EXPECT_TRUE(read_file(file) == text) << file;
    std::string written = read_file(c.file);
    EXPECT_EQ(written.size(), k_fragment_limit);
    EXPECT_TRUE(written == c.whole.substr(0, k_fragment_limit));
  }
}

TEST_F(Limits, ElevenMarkersOfAFullFragmentFillTenAndOneStays) {
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "<!--yqtb_page_text-->|";
  write_file("eleven.html", eleven);
  std::string document = "$template=eleven.html\n", text;
  for (int i = 0; i < 600; ++i) {
    std::string line = pattern(2047, static_cast<char>('a' + i % 20));
    document += line + "\n";
    text += (i ? k_break : "") + line;
  }
  text.resize(k_fragment_limit);
  auto lines = compile(document);
  EXPECT_EQ(lines.back(), k_done);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += text + "|";
  expected += "<!--yqtb_page_text-->|";
  std::string written = page(1);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
}

// A template that names a device, or a file of the kernel that reports no
// size, must not be read without end: either it is refused like a file that
// cannot be opened, or it loads what its size says. The allocator is told to
// fail a little after what the same document needs with a regular template,
// so a reading that never stops ends in a failed allocation here instead of
// eating all memory.
TEST_F(Limits, TemplatesThatNeverEndAreNotReadWithoutEnd) {
  write_file("regular.html", "<!--yqtb_page_text-->");
  std::uint64_t start = n_memory::t_allocator::allocations();
  compile("$template=regular.html\nt\n\n:b\nu\n");
  std::uint64_t needed = n_memory::t_allocator::allocations() - start;
  ASSERT_EQ(host.lines.back(), k_done);

  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "../";
  for (const char* endless : {"dev/zero", "proc/self/pagemap"}) {
    SCOPED_TRACE(endless);
    host.lines.clear();
    remove_output();
    n_memory::t_allocator::fail_nth(static_cast<unsigned>(needed + 400));
    // The labelled second page starts afresh with the default template.
    auto lines = compile("$template=" + climb + endless + "\nt\n\n:b\nu\n");
    n_memory::t_allocator::fail_nth(0);
    for (const auto& line : lines) EXPECT_EQ(line.find("例外"), std::string::npos) << line;
    EXPECT_EQ(page(2), "u");
    EXPECT_TRUE(exists("output/index.html"));
    EXPECT_TRUE(lines.back() == k_done || lines.back() == k_failed);
  }
}

struct l_pathological {
  const char* title;
  std::string document;
  bool clean;                // the verdict: finished, or stopped by an error
  std::string expected;      // a line the console must show, if any
};

std::string repeated(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

std::string labelled_pages(int n, bool distinct) {
  std::string s, choices;
  for (int i = 0; i < n; ++i) {
    std::string label = distinct ? "l" + std::to_string(i) : "same";
    s += ":" + label + "\nt\n\n";
    if (distinct && i % 97 == 0) choices += "@" + label + "=c\n";
  }
  return "first\n" + choices + "\n" + s;
}

const std::string k_nothing = "内部エラー：出力すべき内容がありません、もしくはコンパイラにバグがある可能性があります";

const l_pathological k_pathological[] = {
    {"lone lead bytes and cut pairs", "\x81\n\x95\nt\xfc\xfc\xfc\n\x81", true, ""},
    {"lead byte before the equal sign", "t\n$name\x81=x\n", true,
     "警告[00002行目]：[name\x81] このコンパイラでは認識されないプロパティがあります（$nameの書き間違いではありませんか）"},
    {"lead byte before a line break", "t\x81\r\nu\x9f\n", true, ""},
    {"double-byte character ending in a backslash as a picture", "t\n$image=\x95\x5c.png\n", true, ""},
    {"bytes that are never Shift_JIS", std::string("\x80\xa0\xfd\xfe\xff\n", 6), true, ""},
    {"NUL bytes end lines", std::string("a\0b\0\0c", 6), true, ""},
    {"NUL bytes only", std::string(5000, '\0'), false, k_nothing},
    {"NUL inside a property line", std::string("t\n$na\0me=x\n", 11), true,
     "警告[00002行目]：[na] このコンパイラでは認識されないプロパティがあります"},
    {"CR-only file", "a\rb\r\rc\r", true, ""},
    {"CR only, no text", "\r\r\r\r\r", false, k_nothing},
    {"LF CR pairs are two breaks each", "a\n\rb\n\r", true, ""},
    {"very many empty lines", std::string(100000, '\n') + "t\n" + std::string(100000, '\n'), true, ""},
    {"very many comment lines", repeated("#\n", 50000) + "t", true, ""},
    {"a line of only @", "@\n", false, "エラー[00001行目]：表示すべきテキストがありません"},
    {"a line of only $", "$\n", false, "エラー[00001行目]：プロパティの宣言が不正です"},
    {"a line of only :", ":\n", false, "エラー[00001行目]：ラベルの宣言が不正です"},
    {"signals only, on one page", "@\n$\n:\n", false, "エラー[00002行目]：プロパティの宣言が不正です"},
    {"a line of only =", "=\n", true, ""},
    {"a line of only #", "#", false, k_nothing},
    {"signal and comment mark", "t\n@#\n", false,
     "エラー[00002行目]：行頭の@のすぐ後に#は書けません、この行は読み飛ばします（コメントは行頭に#を書きます）"},
    {"2047 dollar signs", "t\n" + std::string(2047, '$') + "\n", true, ""},
    {"2047 colons", "t\n" + std::string(2047, ':') + "\n", true, ""},
    {"2047 equal signs after @", "t\n@" + std::string(2046, '=') + "\n", true, ""},
    {"label of 2046 bytes, jumped to", "t\n@" + std::string(2046, 'L') + "\n\n:" + std::string(2046, 'L') + "\nu\n",
     true, ""},
    {"10,000 distinct labels", labelled_pages(10000, true), true, ""},
    {"10,000 equal labels", labelled_pages(10000, false), false,
     "エラー[00006行目]：ページで指定されているラベル（same）は既に2ページ[3行目]で使用されています"},
    {"backslash climbs in a picture", "t\n$image=..\\..\\x.png\n", true,
     "警告[行数不明]：出力フォルダの外を指すファイルはコピーしません：..\\..\\x.png"},
    {"a folder as the page template", "$template=folder\nt\n", false,
     "エラー[行数不明]：テンプレート(@DIR@)がありません：$templateで指定したファイルをドキュメントのフォルダに置いてください"},
    {"the document as its own template", "$template=book.yqtb\nt\n", true, ""},
};

TEST_F(Limits, PathologicalDocumentsCompileToAVerdict) {
  std::filesystem::create_directory(os_path(m_dir, "folder"));
  for (const auto& c : k_pathological) {
    SCOPED_TRACE(c.title);
    host.lines.clear();
    remove_output();
    auto lines = compile(c.document);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.clean ? k_done : k_failed);
    if (!c.expected.empty()) {
      std::string expected = c.expected;
      std::size_t at = expected.find("@DIR@");
      if (at != std::string::npos) expected.replace(at, 5, os_path(m_dir, "folder"));
      EXPECT_TRUE(has_line(expected)) << expected;
    }
    if (c.clean) {
      EXPECT_TRUE(exists("output/index.html"));
    }
  }
}

}  // namespace

namespace {

// Every allocation of a compile fails in turn, over a book that uses every
// marker, both link kinds, choices, a jump, keep, a monologue, a page
// template of its own and a copied picture. A run that ends as a success
// lost nothing to the failed allocation: its console and its site are those
// of the compile with memory enough, byte for byte. Each marker of these
// templates is always filled, so a written file that still holds a marker was
// saved from a fill that ran out of memory: such a fill must say so and leave
// its file unwritten. Nothing is written but whole files where the clean
// compile writes them: a path that lost a component or its separator to
// exhausted memory names no file, in the working folder, "/" or anywhere else.
TEST_F(Limits, ExhaustedMemoryNeverPassesForASuccessAndWritesOnlyWholeFiles) {
  auto entries_of = [](const std::filesystem::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.insert(entry.path().string());
    return found;
  };
  const std::set<std::string> working_folder = entries_of(std::filesystem::current_path());
  const std::set<std::string> top = entries_of("/");
  const std::string page_markers =
      "<!--yqtb_page_index-->|<!--yqtb_page_index_chapter-->|<!--yqtb_page_name-->|<!--yqtb_page_text-->";
  write_file("template_page.html", page_markers);
  write_file("alt.html", "alt|" + page_markers + "|<!--yqtb_page_image-->");
  write_file("template_menu.html", "<!--yqtb_menu-->|<!--yqtb_menu_index-->");
  write_file("pic.png", "picture bytes");
  const std::string document =
      "$chapter=one\n$name=n\n$image=pic.png\nt\n@y=go\n@z=on\n\n"
      "$keep=\n$prev=[P]\nu\n\n"
      ":y\n$monologue=\n$template=alt.html\n$image=pic.png\nv\n@z\n\n"
      ":z\nw\n\n"
      "$chapter=two\n$name=m\nx\n\ny\n";
  std::uint64_t start = n_memory::t_allocator::allocations();
  compile(document);
  std::uint64_t needed = n_memory::t_allocator::allocations() - start;
  ASSERT_EQ(host.lines.back(), k_done);
  const std::vector<std::string> clean_lines = host.lines;
  auto site_of = [&] {
    std::map<std::string, std::string> site;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(os_path(m_dir, "output"), error)) {
      if (entry.is_regular_file()) site[entry.path().string()] = read_file(entry.path().string().substr(m_dir.size() + 1));
    }
    return site;
  };
  const std::map<std::string, std::string> clean_site = site_of();
  // 6 pages, 2 chapters and their menus, the cover, index.html and its menu, the picture.
  ASSERT_EQ(clean_site.size(), 14u);
  ASSERT_NE(page(1).find("n|「t」"), std::string::npos) << page(1);

  unsigned fills_reported = 0, successes = 0;
  for (unsigned n = 1; n <= needed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    remove_output();
    host.lines.clear();
    write_file("book.yqtb", document);
    n_memory::t_allocator::fail_nth(n);
    // Setting the document's path outside the compile throws what it cannot allocate.
    bool opened = false;
    try {
      opened = !host.compile(os_path(m_dir, "book.yqtb"));
    } catch (const n_frame::t_exception&) {
    }
    n_memory::t_allocator::fail_nth(0);
    if (!opened) continue;
    bool reported = false;
    for (const auto& line : host.lines) {
      if (line.rfind("内部エラー：テンプレートの置き換えに必要なメモリを確保できませんでした：", 0) == 0) reported = true;
    }
    fills_reported += reported;
    if (reported) {
      EXPECT_EQ(host.lines.back(), k_failed);
    }
    const std::map<std::string, std::string> site = site_of();
    if (host.lines.back() == k_done) {
      ++successes;
      EXPECT_EQ(host.lines, clean_lines);
      EXPECT_TRUE(site == clean_site) << "the site differs";
    }
    for (const auto& [file, bytes] : site) {
      EXPECT_EQ(clean_site.count(file), 1u) << file;
      EXPECT_FALSE(bytes.empty()) << file;
      EXPECT_EQ(bytes.find("<!--yqtb_"), std::string::npos) << file << ": " << bytes;
    }
  }
  EXPECT_EQ(entries_of(std::filesystem::current_path()), working_folder);
  EXPECT_EQ(entries_of("/"), top);
  // Two allocations per fill: the copy of the template and its new content.
  EXPECT_GE(fills_reported, 2u);
  std::printf("%llu allocations, %u runs ended as a success\n", static_cast<unsigned long long>(needed), successes);
}

}  // namespace
