// End-to-end tests of the author's tools of yqtbc: --watch and --clean,
// through the real program on real files. Literals stay UTF-8: they are
// compared with the program's UTF-8 output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "program.h"
#include "support/temp_folder.h"
#include "support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

const char k_done[] = "== コンパイルを終了します ==";
const char k_failed[] = "== 続行不可能なエラーによりコンパイルを中止します ==";
const char k_detected[] = "== 変更を検出しました ";

bool is_verdict(const std::string& line) { return line == k_done || line == k_failed; }
bool is_detection(const std::string& line) {
  return line.rfind(k_detected, 0) == 0 && line.size() == std::strlen(k_detected) + 11 &&
         line.compare(line.size() - 3, 3, " ==") == 0;
}
// The line that ends a compile that wrote the site into the folder site.
std::string site_address(const fs::path& site) { return "file://" + (site / "index.html").string(); }
std::function<bool(const std::string&)> is_line(const std::string& wanted) {
  return [wanted](const std::string& line) { return line == wanted; };
}
bool is_open_failure(const std::string& line) {
  return line.rfind("ファイル:(", 0) == 0 && line.find(")のオープンに失敗しました") != std::string::npos;
}

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    m_dir = fs::canonical(m_temp.path());
  }

  // A book of two pages: the first names a picture and a template of its
  // own, beside the four shared templates.
  fs::path place_book() {
    fs::path folder = m_dir / "book";
    fs::create_directories(folder);
    fs::copy(fs::path(YQTB_E2E_CASES) / "templates", folder, fs::copy_options::recursive);
    fs::copy_file(folder / "template_page.html", folder / "own.html");
    n_test::write_bytes(folder / "pic.png", "a picture");
    n_test::write_bytes(folder / "book.yqtb", "$chapter=One\n$image=pic.png\n$template=own.html\nFirst.\n\nSecond.\n");
    return folder;
  }

  t_temp_folder m_temp{"yqtbc-tools"};
  fs::path m_dir;
};

// ---------------------------------------------------------------------------
// --watch

// Each step changes the book, or not, and says what the watch must show.
struct t_step {
  const char* name;
  std::function<void(const fs::path& book)> act;
  bool compiles;                      // one detection line and one compile follow
  bool open_failure = false;          // that compile cannot open the document
};

void save_by_rename(const fs::path& file, const std::string& bytes) {
  fs::path fresh = file;
  fresh += ".new~";
  n_test::write_bytes(fresh, bytes);
  fs::rename(fresh, file);
}

const t_step k_steps[] = {
    {"save in place", [](const fs::path& b) { n_test::write_bytes(b / "book.yqtb", "$chapter=One\nOnly one.\n"); }, true},
    {"save by rename", [](const fs::path& b) { save_by_rename(b / "book.yqtb", "$chapter=One\n$image=pic.png\n$template=own.html\nFirst.\n\nSecond.\n"); }, true},
    {"shared template", [](const fs::path& b) { save_by_rename(b / "template_menu.html", "<!--yqtb_menu-->\n"); }, true},
    {"page's own template", [](const fs::path& b) { n_test::write_bytes(b / "own.html", "<!--yqtb_page_text-->\n"); }, true},
    {"picture", [](const fs::path& b) { n_test::write_bytes(b / "pic.png", "another picture"); }, true},
    // Saves a few milliseconds apart (an editor's save of several writes, a
    // rename and metadata) are one burst.
    {"burst of saves",
     [](const fs::path& b) {
       for (int i = 0; i < 5; ++i) {
         n_test::write_bytes(b / "book.yqtb", "$chapter=One\nSave " + std::to_string(i) + ".\n");
         usleep(5000);
       }
       save_by_rename(b / "book.yqtb", "$chapter=One\nSaved.\n");
       fs::permissions(b / "book.yqtb", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
     },
     true},
    // An editor that moves the document away and writes a new one: while it
    // is missing the burst is not over.
    {"saved through a backup",
     [](const fs::path& b) {
       fs::rename(b / "book.yqtb", b / "book.yqtb~");
       usleep(50000);
       n_test::write_bytes(b / "book.yqtb", "$chapter=One\nFrom the backup.\n");
       fs::remove(b / "book.yqtb~");
     },
     true},
    {"a file the book does not name", [](const fs::path& b) { n_test::write_bytes(b / "notes.txt", "x"); }, false},
    {"files in the site",
     [](const fs::path& b) {
       n_test::write_bytes(b / "output" / "html" / "page00000001.html", "x");
       n_test::write_bytes(b / "output" / "index.html", "x");
     },
     false},
    {"document deleted", [](const fs::path& b) { fs::remove(b / "book.yqtb"); }, true, true},
    {"document back", [](const fs::path& b) { n_test::write_bytes(b / "book.yqtb", "$chapter=One\nBack.\n"); }, true},
};

TEST_F(Tools, WatchCompilesOncePerChangeOfTheBookAndEndsWithInterrupt) {
  fs::path book = place_book();
  t_program watch({"--watch", "book.yqtb"}, book);
  const std::string address = site_address(book / "output");
  ASSERT_TRUE(watch.wait_for(is_line(address), 1, 10000)) << watch.all() << watch.err();
  ASSERT_GE(watch.lines().size(), 2u);
  EXPECT_EQ(watch.lines()[watch.lines().size() - 2], k_done);
  EXPECT_EQ(watch.lines().back(), address);
  // The first compile's own output gives no compile.
  watch.read_for(600);
  EXPECT_EQ(watch.matching(is_detection), 0u) << watch.all();

  std::size_t compiles = 1, detections = 0, failures = 0;
  for (const t_step& step : k_steps) {
    SCOPED_TRACE(step.name);
    usleep(20000);  // not in the same timestamp tick as the compile before
    step.act(book);
    if (step.compiles) {
      ++detections;
      if (step.open_failure) ++failures;
      else ++compiles;
      ASSERT_TRUE(watch.wait_for(is_detection, detections, 5000)) << watch.all();
      if (step.open_failure) {
        ASSERT_TRUE(watch.wait_for(is_open_failure, failures, 5000)) << watch.all();
      } else {
        ASSERT_TRUE(watch.wait_for(is_verdict, compiles, 5000)) << watch.all();
      }
    }
    // Nothing more: no second compile for the step, none for its output.
    watch.read_for(600);
    EXPECT_EQ(watch.matching(is_detection), detections) << watch.all();
    EXPECT_EQ(watch.matching(is_verdict), compiles) << watch.all();
    // Each compile that wrote the site ended with its address.
    EXPECT_EQ(watch.matching(is_line(address)), compiles) << watch.all();
  }
  EXPECT_NE(n_test::read_bytes(book / "output" / "html" / "page00000001.html").find("Back."), std::string::npos);

  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish(5000), 0) << watch.all() << watch.err();
  EXPECT_EQ(watch.err(), "");
  // Every detection line is followed by the compile's first line.
  const std::vector<std::string>& lines = watch.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_detection(lines[i])) continue;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_TRUE(lines[i + 1].rfind("YQTBファイル:(", 0) == 0 || is_open_failure(lines[i + 1])) << lines[i + 1];
  }
}

// -q and the editor form keep the change line, so that the lines of one
// compile stay apart from the next: only diagnostics, change lines and verdicts.
TEST_F(Tools, QuietAndEditorWatchesKeepTheChangeLine) {
  const std::pair<const char*, const char*> forms[] = {{"-q", "警告[00001行目]："}, {"--diagnostics=editor", "book.yqtb:1:1: warning: "}};
  for (const auto& [option, warning] : forms) {
    SCOPED_TRACE(option);
    fs::path book = place_book();
    t_program watch({"--watch", option, "book.yqtb"}, book);
    ASSERT_TRUE(watch.wait_for(is_verdict, 1, 10000)) << watch.all() << watch.err();
    usleep(20000);
    n_test::write_bytes(book / "book.yqtb", "$bogus\nWarned.\n");
    ASSERT_TRUE(watch.wait_for(is_verdict, 2, 5000)) << watch.all();
    watch.signal(SIGINT);
    EXPECT_EQ(watch.finish(5000), 0) << watch.all() << watch.err();
    const std::vector<std::string>& lines = watch.lines();
    ASSERT_EQ(lines.size(), 5u) << watch.all();
    EXPECT_EQ(lines[0], k_done);
    EXPECT_TRUE(is_detection(lines[1])) << lines[1];
    EXPECT_EQ(lines[2].rfind(warning, 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(warning, 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], k_done);
    fs::remove_all(book);
  }
}

// A compile with errors does not end the watch; the fix compiles again.
TEST_F(Tools, WatchGoesOnAfterACompileWithErrors) {
  fs::path book = place_book();
  t_program watch({"book.yqtb", "--watch"}, book);
  ASSERT_TRUE(watch.wait_for(is_verdict, 1, 10000)) << watch.all();
  usleep(20000);
  n_test::write_bytes(book / "book.yqtb", "$\nNo property.\n");
  ASSERT_TRUE(watch.wait_for([](const std::string& l) { return l == k_failed; }, 1, 5000)) << watch.all();
  usleep(20000);
  n_test::write_bytes(book / "book.yqtb", "Fixed.\n");
  ASSERT_TRUE(watch.wait_for(is_verdict, 3, 5000)) << watch.all();
  // The compile with errors wrote nothing: two addresses, the fix's last.
  const std::string address = site_address(book / "output");
  ASSERT_TRUE(watch.wait_for(is_line(address), 2, 5000)) << watch.all();
  EXPECT_EQ(watch.lines()[watch.lines().size() - 2], k_done);
  EXPECT_EQ(watch.lines().back(), address);
  watch.signal(SIGTERM);
  EXPECT_EQ(watch.finish(5000), 0);
}

// --check and --map under --watch: each compile's verdict is followed by its
// findings and summary, and the map is written again; writing it gives no compile.
TEST_F(Tools, WatchChecksTheStoryAndRewritesTheMapAfterEachCompile) {
  fs::path book = place_book();
  auto is_summary = [](const std::string& l) { return l.rfind("ストーリー：", 0) == 0; };
  t_program watch({"--watch", "--check", "--map", "story.dot", "book.yqtb"}, book);
  // The story after the verdict, the site's address after the story.
  const std::string address = site_address(book / "output");
  ASSERT_TRUE(watch.wait_for(is_line(address), 1, 10000)) << watch.all() << watch.err();
  ASSERT_EQ(watch.matching(is_summary), 1u) << watch.all();
  EXPECT_EQ(watch.lines()[watch.lines().size() - 2], "ストーリー：ページ2、チャプター1、選択肢0、エンディング1、たどり着けないページ0、文字数13");
  EXPECT_EQ(watch.lines()[watch.lines().size() - 3], k_done);
  // No page is unreachable (the legend names the mark all the same).
  std::string map = n_test::read_bytes(book / "story.dot");
  EXPECT_EQ(map.substr(0, map.find("subgraph cluster_legend")).find("[unreachable]"), std::string::npos);
  watch.read_for(600);
  EXPECT_EQ(watch.matching(is_detection), 0u) << watch.all();

  usleep(20000);
  n_test::write_bytes(book / "book.yqtb", "$chapter=One\nFirst.\n$end\n\nLost.\n");
  ASSERT_TRUE(watch.wait_for(is_line(address), 2, 5000)) << watch.all();
  std::vector<std::string> last(watch.lines().end() - 4, watch.lines().end());
  EXPECT_EQ(last, (std::vector<std::string>{
                      k_done, "警告[00005行目]：2ページには最初のページからたどり着けません",
                      "ストーリー：ページ2、チャプター1、選択肢0、エンディング2、たどり着けないページ1、文字数11", address}));
  // The map is written after the summary is shown.
  const std::string unreachable = "p2 [label=\"2 [end] [unreachable]\\nLost.\"";
  for (int wait = 0; wait < 250 && n_test::read_bytes(book / "story.dot").find(unreachable) == std::string::npos; ++wait) {
    usleep(20000);
  }
  EXPECT_NE(n_test::read_bytes(book / "story.dot").find(unreachable), std::string::npos);
  watch.read_for(600);
  EXPECT_EQ(watch.matching(is_detection), 1u) << watch.all();
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish(5000), 0);
  EXPECT_EQ(watch.err(), "");
}

// With -o naming the book's own folder, the site's files lie beside the
// document: they give no compile, the document still does.
TEST_F(Tools, WatchIgnoresTheSiteItWritesIntoTheBooksFolder) {
  fs::path book = place_book();
  t_program watch({"--watch", "-o", ".", "book.yqtb"}, book);
  ASSERT_TRUE(watch.wait_for(is_verdict, 1, 10000)) << watch.all() << watch.err();
  ASSERT_TRUE(fs::exists(book / "index.html"));
  ASSERT_TRUE(fs::exists(book / "html" / "page00000001.html"));
  watch.read_for(600);
  EXPECT_EQ(watch.matching(is_detection), 0u) << watch.all();
  usleep(20000);
  n_test::write_bytes(book / "book.yqtb", "$chapter=One\nAgain.\n");
  ASSERT_TRUE(watch.wait_for(is_verdict, 2, 5000)) << watch.all();
  watch.read_for(600);
  EXPECT_EQ(watch.matching(is_detection), 1u) << watch.all();
  EXPECT_NE(n_test::read_bytes(book / "html" / "page00000001.html").find("Again."), std::string::npos);
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish(5000), 0);
}

TEST_F(Tools, WatchOfADocumentThatCannotBeOpenedExitsWithTwo) {
  t_program watch({"--watch", "nothere.yqtb"}, m_dir);
  EXPECT_EQ(watch.finish(5000), 2);
  EXPECT_EQ(watch.all(), "ファイル:(" + (m_dir / "nothere.yqtb").string() + ")のオープンに失敗しました\n");
}

// ---------------------------------------------------------------------------
// --clean

std::string pages_book(int pages) {
  std::string text = "$chapter=One\n";
  for (int i = 1; i <= pages; ++i) text += "Page " + std::to_string(i) + ".\n\n";
  return text;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Tools, CleanRemovesExactlyTheStaleGeneratedFiles) {
  fs::path book = place_book();
  fs::path html = book / "output" / "html";
  n_test::write_bytes(book / "book.yqtb", pages_book(12) + "$chapter=Two\nTwo.\n");
  t_program first({"book.yqtb"}, book);
  ASSERT_EQ(first.finish(10000), 0) << first.all() << first.err();
  ASSERT_TRUE(fs::exists(html / "page00000013.html"));
  ASSERT_TRUE(fs::exists(html / "chapter0002.html"));

  // The author's own files, and names close to the generated ones, stay;
  // a temporary of the compiler goes (the compile removes it before --clean looks).
  const std::vector<std::string> own = {"mine.html", "page0001.html", "page00000001.htm", "menu12345.html.bak",
                                        "Page00000002.html", "chapter001.html"};
  for (const std::string& name : own) n_test::write_bytes(html / name, "the author's");
  n_test::write_bytes(html / ".yqtb-aBc123", "half a page");
  fs::create_directory(html / "page00000099.html");  // a folder, not a file

  n_test::write_bytes(book / "book.yqtb", "One page.\n");
  t_program second({"--clean", "book.yqtb"}, book);
  ASSERT_EQ(second.finish(10000), 0) << second.all() << second.err();
  EXPECT_EQ(second.err(), "");

  std::vector<std::string> removed;
  for (int i = 2; i <= 13; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page%08d.html", i);
    removed.push_back(name);
  }
  removed.push_back("chapter0002.html");
  removed.push_back("menu0002.html");
  std::sort(removed.begin(), removed.end());

  // The lines after the verdict, one per removed file, in name order.
  std::vector<std::string> lines = second.lines();
  auto verdict = std::find(lines.begin(), lines.end(), k_done);
  ASSERT_NE(verdict, lines.end()) << second.all();
  std::vector<std::string> shown(verdict + 1, lines.end());
  std::vector<std::string> wanted;
  for (const std::string& name : removed) wanted.push_back("削除      " + (html / name).string());
  wanted.push_back(site_address(book / "output"));
  EXPECT_EQ(shown, wanted);

  std::vector<std::string> left = {"chapter0001.html", "menu0000.html", "menu0001.html", "page00000000.html",
                                   "page00000001.html", "page00000099.html"};
  left.insert(left.end(), own.begin(), own.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(html), left);
  for (const std::string& name : own) EXPECT_EQ(n_test::read_bytes(html / name), "the author's") << name;
}

// Without --clean, with errors, or with a page that could not be written,
// nothing is removed.
TEST_F(Tools, CleanRemovesNothingAfterACompileWithErrors) {
  fs::path book = place_book();
  fs::path html = book / "output" / "html";
  n_test::write_bytes(book / "book.yqtb", pages_book(3));
  t_program first({"book.yqtb"}, book);
  ASSERT_EQ(first.finish(10000), 0) << first.all() << first.err();
  std::vector<std::string> before = names_in(html);

  n_test::write_bytes(book / "book.yqtb", "One.\n");
  t_program plain({"book.yqtb"}, book);
  ASSERT_EQ(plain.finish(10000), 0);
  EXPECT_EQ(names_in(html), before);

  n_test::write_bytes(book / "book.yqtb", "$\nOne.\n");
  t_program errors({"book.yqtb", "--clean"}, book);
  EXPECT_EQ(errors.finish(10000), 1);
  EXPECT_EQ(names_in(html), before);
  EXPECT_EQ(errors.lines().back(), k_failed);
}

// With -o, the folder named is the one cleaned; output/ beside the book is
// not looked at.
TEST_F(Tools, CleanWorksInTheFolderNamed) {
  fs::path book = place_book();
  fs::path site = m_dir / "site";
  n_test::write_bytes(book / "book.yqtb", pages_book(3));
  t_program first({"-o", site.string(), "book.yqtb"}, book);
  ASSERT_EQ(first.finish(10000), 0) << first.all() << first.err();
  fs::create_directories(book / "output" / "html");
  n_test::write_bytes(book / "output" / "html" / "page00000009.html", "an old site");

  n_test::write_bytes(book / "book.yqtb", "One.\n");
  t_program second({"book.yqtb", "--clean", "--output", site.string()}, book);
  ASSERT_EQ(second.finish(10000), 0) << second.all() << second.err();
  std::vector<std::string> lines = second.lines();
  std::vector<std::string> shown(std::find(lines.begin(), lines.end(), k_done) + 1, lines.end());
  std::vector<std::string> wanted = {"削除      " + (site / "html" / "page00000002.html").string(),
                                     "削除      " + (site / "html" / "page00000003.html").string(),
                                     site_address(site)};
  EXPECT_EQ(shown, wanted);
  EXPECT_TRUE(fs::exists(book / "output" / "html" / "page00000009.html"));
}

// Quiet: the verdict alone, and no removal lines.
TEST_F(Tools, CleanIsSilentWhenQuiet) {
  fs::path book = place_book();
  fs::path html = book / "output" / "html";
  n_test::write_bytes(book / "book.yqtb", pages_book(3));
  t_program first({"book.yqtb"}, book);
  ASSERT_EQ(first.finish(10000), 0) << first.all() << first.err();
  n_test::write_bytes(book / "book.yqtb", "One.\n");
  t_program quiet({"-q", "--clean", "book.yqtb"}, book);
  EXPECT_EQ(quiet.finish(10000), 0);
  EXPECT_EQ(quiet.all(), std::string(k_done) + "\n");
  EXPECT_FALSE(fs::exists(html / "page00000002.html"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The one-compile lock of a site.

// A test's own runtime folder for the programs it starts (as a login gives one).
class Lock : public Tools {
 protected:
  void SetUp() override {
    Tools::SetUp();
    m_run = m_dir / "run";
    fs::create_directories(m_run);
    fs::permissions(m_run, fs::perms::owner_all, fs::perm_options::replace);
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    m_had = before != nullptr;
    if (before) m_before = before;
    setenv("XDG_RUNTIME_DIR", m_run.c_str(), 1);
  }
  void TearDown() override {
    if (m_had) setenv("XDG_RUNTIME_DIR", m_before.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
  // The lock file of the site folder, as the programs name it.
  fs::path lock_of(const fs::path& site) const {
    struct stat st {};
    stat(site.c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "site-%llx-%llx.lock", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return m_run / "yqtb_html" / name;
  }

  fs::path m_run;
  bool m_had = false;
  std::string m_before;
};

// A lock another user takes on the site or on what yqtbc locks (anything it
// can open) holds no compile of the author's.
TEST_F(Lock, AnotherUserCannotHoldTheAuthorsCompiles) {
  passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (!nobody) GTEST_SKIP() << "no other user to lock as (the test runs as root only, with a user nobody)";
  fs::path book = place_book();
  t_program first({"-q", "book.yqtb"}, book);
  ASSERT_EQ(first.finish(30000), 0);
  // The other user's holder locks whatever it can open, then says so and waits.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    int held = 0;
    for (const fs::path& place : {book / "output", m_run, m_run / "yqtb_html", lock_of(book / "output")}) {
      int fd = open(place.c_str(), O_RDONLY);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ++held;
    }
    char count = static_cast<char>('0' + held);
    if (write(ready[1], &count, 1) != 1) _exit(4);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, '1') << "the other user locks the site's folder, nothing of the author's";
  auto started = std::chrono::steady_clock::now();
  t_program second({"book.yqtb"}, book);
  EXPECT_EQ(second.finish(30000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(second.err(), "");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // Nothing of the lock stays behind, in the site or beside it.
  EXPECT_TRUE(fs::is_empty(m_run / "yqtb_html"));
}

// Held by the author's own other compile, the wait says why off a terminal:
// one line on standard error, then the compile once the site is free. A
// lock that cannot be taken at all is a line, and the compile goes on.
TEST_F(Lock, TheWaitSaysWhyAndALockThatCannotBeTakenIsALine) {
  fs::path book = place_book();
  fs::create_directories(book / "output");
  fs::path lock = lock_of(book / "output");
  fs::create_directories(lock.parent_path());
  int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  t_program waiting({"--lang=en", "book.yqtb"}, book);
  std::string line = "yqtbc: another compile is writing the site " + (book / "output").string() + "; waiting until it ends\n";
  for (int i = 0; i < 200 && waiting.err().empty(); ++i) waiting.read_for(50);
  EXPECT_EQ(waiting.err(), line);
  waiting.read_for(1500);
  EXPECT_EQ(waiting.err(), line) << "said once";
  EXPECT_FALSE(fs::exists(book / "output" / "index.html"));
  close(fd);
  EXPECT_EQ(waiting.finish(30000), 0) << waiting.all();
  EXPECT_TRUE(fs::exists(book / "output" / "index.html"));

  // No folder for locks: a file where the runtime folder should be.
  n_test::write_bytes(m_dir / "not-a-folder", "");
  setenv("XDG_RUNTIME_DIR", (m_dir / "not-a-folder").c_str(), 1);
  t_program unlocked({"book.yqtb"}, book);
  EXPECT_EQ(unlocked.finish(30000), 0);
  EXPECT_EQ(unlocked.err(), "");
  EXPECT_EQ(unlocked.matching(is_line("出力フォルダ(" + (book / "output").string() + ")をロックできません、ロックせずに書き込みます")),
            1u)
      << unlocked.all();
}

}  // namespace
