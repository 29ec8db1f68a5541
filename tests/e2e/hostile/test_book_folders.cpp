// Book folders as an archive from anyone may unpack them: links and second
// names planted where the site is written, linked folders, linked templates
// and pictures. Whatever a book holds, yqtbc changes and creates nothing
// outside it, publishes no byte from outside, and says what it refused;
// the setups an honest book uses keep working.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support.h"
#include "support/open_watch.h"

namespace n_hostile {
namespace {

const char k_book_document[] =
    "$chapter=One\n$chapter_icon=icon.png\n$image=pic.png\nFirst page.\n\nSecond page.\n\n"
    "$chapter=Two\nThird page.\n";

// A small book of its own: every template, a picture and an icon.
void write_book(const fs::path& book, const char* document) {
  fs::create_directories(book);
  write_bytes(book / "template_page.html",
            "<html>T:<!--yqtb_page_text-->|G:<!--yqtb_page_image-->|X:<!--yqtb_page_next--></html>\n");
  write_bytes(book / "template_menu.html", "<html>M:<!--yqtb_menu-->|<!--yqtb_menu_index--></html>\n");
  write_bytes(book / "template_chapter.html", "<html><!--yqtb_chapter_menu--><!--yqtb_chapter_page--></html>\n");
  write_bytes(book / "template_top.html", "<html>cover</html>\n");
  write_bytes(book / "pic.png", "PICTURE-BYTES");
  write_bytes(book / "icon.png", "ICON");
  write_bytes(book / "book.yqtb", document ? document : k_book_document);
}

// What lies outside the book: files a hostile book would like to overwrite
// or publish, and a folder it would like to fill.
void write_outside(const fs::path& outside) {
  fs::create_directories(outside / "outdir");
  write_bytes(outside / "victim.html", "OUTSIDE victim\n");
  write_bytes(outside / "x.html", "OUTSIDE template <!--yqtb_page_text-->\n");
  write_bytes(outside / "key.txt", "OUTSIDE key\n");
  write_bytes(outside / "outdir" / "p.png", "OUTSIDE in outdir, another size\n");
}

using t_plant = std::function<void(const fs::path& book, const fs::path& outside)>;

struct t_hostile_case {
  const char* name;
  const char* document;  // null: the book's own
  t_plant plant;
  int status;
  std::vector<std::string> lines;  // lines the console must show; @BOOK@ is the book's folder
};

std::string with_book(std::string text, const fs::path& book) {
  const std::string mark = "@BOOK@";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
    text.replace(at, mark.size(), book.string());
  }
  return text;
}

void make_site_folders(const fs::path& book) { fs::create_directories(book / "output" / "html"); }

const t_hostile_case k_hostile[] = {
    {"link_at_index", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       make_site_folders(book);
       fs::create_symlink(outside / "victim.html", book / "output" / "index.html");
     },
     0, {}},
    {"link_at_page", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       make_site_folders(book);
       fs::create_symlink(outside / "victim.html", book / "output" / "html" / "page00000001.html");
     },
     0, {}},
    {"link_at_menu", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       make_site_folders(book);
       fs::create_symlink(outside / "victim.html", book / "output" / "html" / "menu0001.html");
     },
     0, {}},
    {"hard_link_at_page", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       make_site_folders(book);
       fs::create_hard_link(outside / "victim.html", book / "output" / "html" / "page00000002.html");
     },
     0, {}},
    {"link_at_cover", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       make_site_folders(book);
       fs::create_symlink(outside / "victim.html", book / "output" / "html" / "page00000000.html");
     },
     0, {}},
    {"link_at_copy_destination", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       make_site_folders(book);
       fs::create_symlink(outside / "victim.html", book / "output" / "html" / "pic.png");
     },
     0, {}},
    {"output_is_a_link", nullptr,
     [](const fs::path& book, const fs::path& outside) { fs::create_directory_symlink(outside / "outdir", book / "output"); },
     1, {"内部エラー：ファイル(@BOOK@/output/html/page00000001.html)が書き込みモードで開けません"}},
    {"html_is_a_link", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       fs::create_directories(book / "output");
       fs::create_directory_symlink(outside / "outdir", book / "output" / "html");
     },
     1, {"内部エラー：ファイル(@BOOK@/output/html/page00000001.html)が書き込みモードで開けません"}},
    {"linked_picture_subfolder_in_the_site", "$image=sub/p.png\nA page.\n",
     [](const fs::path& book, const fs::path& outside) {
       fs::create_directories(book / "sub");
       write_bytes(book / "sub" / "p.png", "SUB-PICTURE");
       make_site_folders(book);
       fs::create_directory_symlink(outside / "outdir", book / "output" / "html" / "sub");
     },
     0, {"警告[行数不明]：ファイルのコピーに失敗：@BOOK@/sub/p.png  ->  @BOOK@/output/html/sub/p.png"}},
    {"linked_page_template", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       fs::remove(book / "template_page.html");
       fs::create_symlink(outside / "x.html", book / "template_page.html");
     },
     1,
     {"警告[行数不明]：ソースフォルダの外を指すテンプレートは使用しません：template_page.html",
      "エラー[行数不明]：ページテンプレートが獲得できません、HTMLを書き出せません"}},
    {"template_through_a_link_and_dot_dot", "$template=link/../x.html\nA page.\n",
     [](const fs::path& book, const fs::path& outside) { fs::create_directory_symlink(outside / "outdir", book / "link"); },
     1,
     {"警告[行数不明]：ソースフォルダの外を指すテンプレートは使用しません：link/../x.html",
      "エラー[行数不明]：ページテンプレートが獲得できません、HTMLを書き出せません"}},
    {"linked_menu_template", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       fs::remove(book / "template_menu.html");
       fs::create_symlink(outside / "x.html", book / "template_menu.html");
     },
     1,
     {"警告[行数不明]：ソースフォルダの外を指すテンプレートは使用しません：template_menu.html",
      "エラー[行数不明]：メニューテンプレートを獲得できませんでした"}},
    {"linked_chapter_template", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       fs::remove(book / "template_chapter.html");
       fs::create_symlink(outside / "x.html", book / "template_chapter.html");
     },
     1,
     {"警告[行数不明]：ソースフォルダの外を指すテンプレートは使用しません：template_chapter.html",
      "エラー[行数不明]：チャプターテンプレートを獲得できませんでした"}},
    {"linked_cover_template", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       fs::remove(book / "template_top.html");
       fs::create_symlink(outside / "x.html", book / "template_top.html");
     },
     0,
     {"警告[行数不明]：ソースフォルダの外を指すテンプレートは使用しません：template_top.html",
      "警告[行数不明]：使用されているファイルが見つかりません：@BOOK@/template_top.html"}},
    {"picture_through_a_linked_folder", "$image=leak/key.txt\nA page.\n",
     [](const fs::path& book, const fs::path& outside) {
       fs::create_directory_symlink(outside, book / "leak");
       fs::create_directories(book / "output" / "html" / "leak");
     },
     0, {"警告[行数不明]：ソースフォルダの外を指すファイルはコピーしません：leak/key.txt"}},
    {"linked_picture", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       fs::remove(book / "pic.png");
       fs::create_symlink(outside / "key.txt", book / "pic.png");
     },
     0, {"警告[行数不明]：ソースフォルダの外を指すファイルはコピーしません：pic.png"}},
    {"linked_chapter_icon", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       fs::remove(book / "icon.png");
       fs::create_symlink(outside / "key.txt", book / "icon.png");
     },
     0, {"警告[行数不明]：ソースフォルダの外を指すファイルはコピーしません：icon.png"}},
    // Opening a FIFO outside would be felt by whoever writes to it.
    {"picture_linked_to_a_fifo", nullptr,
     [](const fs::path& book, const fs::path& outside) {
       mkfifo((outside / "fifo").c_str(), 0644);
       fs::remove(book / "pic.png");
       fs::create_symlink(outside / "fifo", book / "pic.png");
     },
     0, {"警告[行数不明]：ソースフォルダの外を指すファイルはコピーしません：pic.png"}},
    {"page_template_linked_to_a_fifo", "$template=pipe.html\nA page.\n",
     [](const fs::path& book, const fs::path& outside) {
       mkfifo((outside / "fifo").c_str(), 0644);
       fs::create_symlink(outside / "fifo", book / "pipe.html");
     },
     1, {"警告[行数不明]：ソースフォルダの外を指すテンプレートは使用しません：pipe.html"}},
};

// The Windows program under Wine, which opens a file's Unix name to read
// its attributes (Windows itself reads nothing for that).
bool under_wine() {
  const char* launcher = std::getenv("YQTB_TARGET_LAUNCHER");
  return launcher && std::strstr(launcher, "wine-e2e");
}

void PrintTo(const t_hostile_case& c, std::ostream* out) { *out << c.name; }

class HostileBook : public ::testing::TestWithParam<t_hostile_case> {
 protected:
  t_temp_folder m_temp{"yqtb-hostile"};
  fs::path m_dir = m_temp.path();
};

// Nothing outside the book changed or appeared, no byte from outside is in
// the site, no temporary is left, and the console names what was refused.
TEST_P(HostileBook, NothingOutsideIsWrittenOrPublished) {
  const t_hostile_case& c = GetParam();
  fs::path book = m_dir / "book";
  fs::path outside = m_dir / "outside";
  write_book(book, c.document);
  write_outside(outside);
  c.plant(book, outside);
  const auto before = snapshot(outside);
  std::vector<fs::path> watched;
  for (const auto& entry : fs::recursive_directory_iterator(outside)) {
    if (!entry.is_directory()) watched.push_back(entry.path());
  }
  t_open_watch opens(watched);

  t_run compiled = run({YQTBC, (book / "book.yqtb").string()}, m_dir);

  // Not opened, not even to see where it lies.
  if (!under_wine()) {
    EXPECT_EQ(opens.opens(), 0);
  }
  EXPECT_EQ(compiled.status, c.status) << compiled.out << compiled.err;
  for (const std::string& line : c.lines) EXPECT_TRUE(has_line(compiled.out, with_book(line, book))) << line << "\n" << compiled.out;
  EXPECT_EQ(snapshot(outside), before);
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(m_dir)) beside.push_back(entry.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"book", "outside"})) << "a file beside the book";
  for (const auto& [name, bytes] : snapshot(book)) {
    EXPECT_EQ(fs::path(name).filename().string().rfind(".yqtb-", 0), std::string::npos) << name;
    if (name.rfind("output/", 0) != 0 || fs::is_symlink(book / name)) continue;
    EXPECT_EQ(bytes.find("OUTSIDE"), std::string::npos) << name << ": " << bytes;
  }
  // A link planted at a name the compile writes is replaced by the file.
  for (const char* written : {"output/index.html", "output/html/page00000001.html", "output/html/menu0001.html",
                              "output/html/page00000000.html"}) {
    if (c.status == 0) {
      EXPECT_FALSE(fs::is_symlink(book / written)) << written;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, HostileBook, ::testing::ValuesIn(k_hostile),
                         [](const ::testing::TestParamInfo<t_hostile_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// What an honest book does keeps working: the same site as a plain copy.

struct t_honest_case {
  const char* name;
  // Arranges the book (from a plain copy) and answers the document to compile.
  std::function<fs::path(const fs::path& dir, const fs::path& book)> arrange;
};

const t_honest_case k_honest[] = {
    {"document_named_through_a_link",
     [](const fs::path& dir, const fs::path& book) {
       fs::create_directories(dir / "docs");
       fs::rename(book / "book.yqtb", dir / "docs" / "book.yqtb");
       fs::create_symlink("../docs/book.yqtb", book / "book.yqtb");
       return book / "book.yqtb";
     }},
    {"book_folder_reached_through_a_link",
     [](const fs::path& dir, const fs::path& book) {
       fs::create_directory_symlink(book, dir / "shelf");
       return dir / "shelf" / "book.yqtb";
     }},
    {"links_that_stay_inside",
     [](const fs::path&, const fs::path& book) {
       fs::create_directories(book / "parts" / "pictures");
       fs::rename(book / "template_page.html", book / "parts" / "page.html");
       fs::create_symlink("parts/page.html", book / "template_page.html");
       fs::rename(book / "pic.png", book / "parts" / "pictures" / "pic.png");
       fs::create_symlink("parts/pictures/pic.png", book / "pic.png");
       fs::create_directory_symlink("parts", book / "inner");
       fs::remove(book / "icon.png");
       write_bytes(book / "parts" / "icon.png", "ICON");
       fs::create_symlink("inner/icon.png", book / "icon.png");
       return book / "book.yqtb";
     }},
    {"absolute_links_that_stay_inside",
     [](const fs::path&, const fs::path& book) {
       fs::create_directories(book / "parts" / "pictures");
       fs::rename(book / "template_page.html", book / "parts" / "page.html");
       fs::create_symlink(book / "parts" / "page.html", book / "template_page.html");
       fs::rename(book / "pic.png", book / "parts" / "pictures" / "pic.png");
       fs::create_symlink(book / "parts" / "pictures" / "pic.png", book / "pic.png");
       fs::create_directory_symlink(book / "parts", book / "inner");
       fs::remove(book / "icon.png");
       write_bytes(book / "parts" / "icon.png", "ICON");
       fs::create_symlink("inner/icon.png", book / "icon.png");
       return book / "book.yqtb";
     }},
    {"stale_temporaries_are_removed",
     [](const fs::path&, const fs::path& book) {
       make_site_folders(book);
       write_bytes(book / "output" / ".yqtb-1-1", "half an index");
       write_bytes(book / "output" / "html" / ".yqtb-99-7", "half a page");
       return book / "book.yqtb";
     }},
};

void PrintTo(const t_honest_case& c, std::ostream* out) { *out << c.name; }

class HonestBook : public ::testing::TestWithParam<t_honest_case> {
 protected:
  t_temp_folder m_temp{"yqtb-honest"};
  fs::path m_dir = m_temp.path();
};

TEST_P(HonestBook, CompilesToTheSameSiteAsAPlainCopy) {
  fs::path reference = m_dir / "reference";
  write_book(reference, nullptr);
  ASSERT_EQ(run({YQTBC, (reference / "book.yqtb").string()}, m_dir).status, 0);

  fs::path book = m_dir / "book";
  write_book(book, nullptr);
  fs::path document = GetParam().arrange(m_dir, book);
  t_run compiled = run({YQTBC, document.string()}, m_dir);
  EXPECT_EQ(compiled.status, 0) << compiled.out;
  EXPECT_EQ(compiled.out.find("警告"), std::string::npos) << compiled.out;
  expect_site(reference / "output", book / "output");
}

INSTANTIATE_TEST_SUITE_P(E2e, HonestBook, ::testing::ValuesIn(k_honest),
                         [](const ::testing::TestParamInfo<t_honest_case>& info) { return std::string(info.param.name); });

// Pictures in real sub-folders of the site are copied; a second compile
// replaces a picture of the same size but other bytes and writes every page anew.
TEST(HonestBookTwice, PicturesInRealSubFoldersAndASecondCompile) {
  t_temp_folder temp("yqtb-honest");
  fs::path book = fs::path(temp.path()) / "book";
  write_book(book, "$image=sub/p.png\nA page.\n\n$image=pic.png\nAnother.\n");
  fs::create_directories(book / "sub");
  write_bytes(book / "sub" / "p.png", "SUB-PICTURE");
  fs::create_directories(book / "output" / "html" / "sub");
  t_run first = run({YQTBC, (book / "book.yqtb").string()}, temp.path());
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(read_bytes(book / "output" / "html" / "sub" / "p.png"), "SUB-PICTURE");
  EXPECT_EQ(read_bytes(book / "output" / "html" / "pic.png"), "PICTURE-BYTES");

  write_bytes(book / "output" / "html" / "pic.png", "SAME-SIZE-PIC");  // same size, other bytes
  std::string page = read_bytes(book / "output" / "html" / "page00000001.html");
  write_bytes(book / "output" / "html" / "page00000001.html", "old");
  t_run second = run({YQTBC, (book / "book.yqtb").string()}, temp.path());
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(read_bytes(book / "output" / "html" / "pic.png"), "PICTURE-BYTES");
  EXPECT_EQ(read_bytes(book / "output" / "html" / "page00000001.html"), page);
}

// ---------------------------------------------------------------------------
// A compile killed at any moment leaves every file whole: the old one or the
// new one, never a part.

std::string numbered_book(int pages) {
  std::string text;
  for (int i = 1; i <= pages; ++i) text += "Page " + std::to_string(i) + ".\n\n";
  return text;
}

// Starts yqtbc on document and kills it once probe holds the new text.
// False when the compile ended before.
bool kill_when_written(const fs::path& document, const fs::path& probe) {
  return kill_when({YQTBC, document.string()}, [&] { return read_bytes(probe).rfind("NEW", 0) == 0; });
}

TEST(KilledCompile, EveryWrittenFileIsWhole) {
  t_temp_folder temp("yqtb-killed");
  const fs::path dir = temp.path();
  constexpr int k_pages = 3000;
  const std::string document = numbered_book(k_pages);
  // The old site and the new one, each compiled to its end; pages large
  // enough that writing one takes a while.
  auto compile_version = [&](const fs::path& folder, const char* word) {
    write_book(folder, document.c_str());
    write_bytes(folder / "template_page.html", std::string(word) + std::string(16000, '.') + "<!--yqtb_page_text-->\n");
    return run({YQTBC, (folder / "book.yqtb").string()}, dir).status;
  };
  ASSERT_EQ(compile_version(dir / "old", "OLD"), 0);
  ASSERT_EQ(compile_version(dir / "new", "NEW"), 0);
  fs::path book = dir / "book";
  fs::copy(dir / "old", book, fs::copy_options::recursive);

  // Killed several times, each time further on; every file is whole each time.
  for (int probe_page : {50, 1200, 2400}) {
    SCOPED_TRACE("killed after page " + std::to_string(probe_page));
    char name[64];
    std::snprintf(name, sizeof name, "page%08d.html", probe_page);
    write_bytes(book / "template_page.html", read_bytes(dir / "new" / "template_page.html"));
    ASSERT_TRUE(kill_when_written(book / "book.yqtb", book / "output" / "html" / name))
        << "the compile ended before it could be killed";
    for (const std::string& file : files_below(book / "output")) {
      if (fs::path(file).filename().string().rfind(".yqtb-", 0) == 0) continue;  // a temporary, not a page
      std::string bytes = read_bytes(book / "output" / file);
      EXPECT_TRUE(bytes == read_bytes(dir / "new" / "output" / file) || bytes == read_bytes(dir / "old" / "output" / file))
          << file << " is not whole";
    }
    // The old site again for the next round.
    write_bytes(book / "template_page.html", read_bytes(dir / "old" / "template_page.html"));
    ASSERT_EQ(run({YQTBC, (book / "book.yqtb").string()}, dir).status, 0);
  }
  // A compile to the end gives the new site and leaves no temporary behind.
  write_bytes(book / "template_page.html", read_bytes(dir / "new" / "template_page.html"));
  ASSERT_EQ(run({YQTBC, (book / "book.yqtb").string()}, dir).status, 0);
  expect_site(dir / "new" / "output", book / "output");
}

// --clean while a second thread keeps exchanging the site's html folder
// with a link to a folder outside: nothing is listed or removed through the
// link, whichever of the two the compile met.
TEST(CleanBesideASwap, NothingIsRemovedThroughAFolderThatBecameALink) {
  t_temp_folder temp{"yqtb-swap"};
  fs::path dir = fs::canonical(temp.path());
  fs::path book = dir / "book";
  write_book(book, nullptr);
  ASSERT_EQ(run({YQTBC, (book / "book.yqtb").string()}, dir).status, 0);
  fs::path victim = dir / "victim";
  fs::create_directories(victim);
  const std::vector<std::string> bait = {"page00000009.html", "chapter0009.html", "menu0009.html", ".yqtb-1-1"};
  for (const std::string& name : bait) write_bytes(victim / name, "OUTSIDE");
  const std::string html = (book / "output" / "html").string();
  const std::string swap = (book / "output" / "swap").string();
  fs::create_directory_symlink(victim, swap);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) renameat2(AT_FDCWD, html.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int compiles = 0;
  bool intact = true;
  while (intact && compiles < 40 && std::chrono::steady_clock::now() < deadline) {
    run({YQTBC, "--clean", (book / "book.yqtb").string()}, dir);
    ++compiles;
    for (const std::string& name : bait) intact = intact && fs::exists(victim / name);
  }
  done = true;
  swapper.join();
  EXPECT_TRUE(intact) << "removed through the link in compile " << compiles;
  // On Windows a held folder, shared without deletion, cannot be moved, so
  // its path is its own; a rename by the host under Wine ignores that.
  if (!std::getenv("YQTB_TARGET_LAUNCHER")) {
    EXPECT_FALSE(fs::exists(victim / "page00000001.html"));
  }
}

}  // namespace
}  // namespace n_hostile
