// The process a program runs in: closed standard streams, a working folder
// that is gone or too long, a file-size limit, no display, a linked log.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>

#include "support.h"

extern char** environ;

namespace n_hostile {
namespace {

const char k_done[] = "== コンパイルを終了します ==";

class Process : public ::testing::Test {
 protected:
  t_temp_folder m_temp{"yqtb-process"};
  fs::path m_dir = m_temp.path();
};

// Closed standard streams are taken by no file: every page is as it should
// be, and no console line lands in one.
TEST_F(Process, ClosedStandardStreamsAreTakenByNoFile) {
  const std::vector<std::vector<int>> closed_sets = {{0}, {1}, {0, 1}, {0, 1, 2}};
  for (const auto& closed : closed_sets) {
    std::string shown;
    for (int fd : closed) shown += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + shown);
    fs::path book = place_example(m_dir / ("book" + std::to_string(closed.size()) + std::to_string(closed[0])));
    t_run compiled = run({YQTBC, (book / "forest.yqtb").string()}, m_dir, [&closed] {
      for (int fd : closed) close(fd);
    });
    EXPECT_EQ(compiled.status, 0) << compiled.out;
    expect_site(expected_forest(), book / "output");
  }
}

// A relative FILE needs its working folder: without one it is an open
// failure that names FILE as given, never a document below "/".
TEST_F(Process, RelativeFileWithoutItsWorkingFolderIsAnOpenFailure) {
  fs::path book = place_example(m_dir / "book");
  struct t_case {
    const char* title;
    std::function<void()> setup;
  } const cases[] = {
      {"deleted", [&book] {
         if (mkdir("gone", 0777) != 0 || chdir("gone") != 0 || rmdir((book / "gone").c_str()) != 0) _exit(124);
       }},
      {"longer than PATH_MAX", [] {
         const std::string name(200, 'd');
         for (int i = 0; i < 25; ++i) {
           if (mkdir(name.c_str(), 0777) != 0 || chdir(name.c_str()) != 0) _exit(124);
         }
       }},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.title);
    t_run compiled = run({YQTBC, "forest.yqtb"}, book, c.setup);
    EXPECT_EQ(compiled.status, 2);
    EXPECT_EQ(compiled.out, "ファイル:(forest.yqtb)のオープンに失敗しました\n");
  }
  EXPECT_FALSE(fs::exists(book / "output"));
}

// A file-size limit makes the writes that pass it fail with their message;
// the program is not ended by a signal.
TEST_F(Process, FileSizeLimitIsAFailedWriteNotASignal) {
  fs::path book = place_example(m_dir / "book");
  constexpr rlim_t k_limit = 700;
  t_run compiled = run({YQTBC, (book / "forest.yqtb").string()}, m_dir, [] {
    rlimit limit{k_limit, k_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  });
  EXPECT_EQ(compiled.status, 1) << compiled.out;
  EXPECT_TRUE(has_line(compiled.out, "内部エラー：ファイル(" + (book / "output/html/menu0001.html").string() +
                                         ")の書き込みに失敗しました"))
      << compiled.out;
  EXPECT_TRUE(has_line(compiled.out, "== 続行不可能なエラーによりコンパイルを中止します ==")) << compiled.out;
}

// Runs argv in cwd with standard output into a pipe whose reader takes the
// first line and goes away (as "| head -1" does); the exit status, or 128 +
// the signal that ended it.
int run_head(const std::vector<std::string>& argv, const fs::path& cwd, std::string& first) {
  std::vector<std::string> command = target_command(argv);
  std::vector<char*> args;
  for (std::string& word : command) args.push_back(word.data());
  args.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);  // before the fork, as in run
  pid_t pid = fork();
  if (pid == 0) {
    if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(null, 2) < 0) _exit(125);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  if (null >= 0) close(null);
  close(out[1]);
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') first += c;
  close(out[0]);
  int raw = 0;
  while (pid > 0 && waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

// A book of pages that each name a missing picture: a warning line a page,
// far more than a pipe holds.
fs::path place_warning_book(const fs::path& book, int pages) {
  fs::create_directories(book);
  std::string document;
  for (int n = 1; n <= pages; ++n) document += "$image=gone" + std::to_string(n) + ".png\npage " + std::to_string(n) + "\n\n";
  write_bytes(book / "book.yqtb", document);
  write_bytes(book / "template_page.html", "<!--yqtb_page_text-->\n");
  write_bytes(book / "template_menu.html", "<!--yqtb_menu-->\n");
  write_bytes(book / "template_chapter.html", "<!--yqtb_chapter_page-->\n");
  write_bytes(book / "template_top.html", "cover\n");
  return book;
}

// yqtbc BOOK | head -1: the console stops when its reader goes away, the
// compile does not; the site is whole and the status is the verdict's.
TEST_F(Process, AConsoleReaderThatGoesAwayDoesNotStopTheCompile) {
  const int pages = 1500;
  fs::path reference = place_warning_book(m_dir / "reference", pages);
  t_run whole = run({YQTBC, (reference / "book.yqtb").string()}, m_dir);
  ASSERT_EQ(whole.status, 0);
  ASSERT_GT(whole.out.size(), 100000u) << "the console must be more than a pipe holds";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    fs::path book = place_warning_book(m_dir / (std::string("book") + jobs), pages);
    std::string first;
    int status = run_head({YQTBC, "--jobs", jobs, (book / "book.yqtb").string()}, m_dir, first);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first, "YQTBファイル:(" + (book / "book.yqtb").string() + ")");
    expect_site(reference / "output", book / "output");
  }
  // A verdict with errors keeps its status.
  fs::path broken = place_warning_book(m_dir / "broken", pages);
  fs::create_directories(broken / "output" / "html" / "page00001499.html");
  std::string first;
  EXPECT_EQ(run_head({YQTBC, (broken / "book.yqtb").string()}, m_dir, first), 1);
  EXPECT_TRUE(fs::exists(broken / "output" / "html" / "page00001500.html"));
}

// With few descriptors left a picture or template that is there but cannot
// be opened is never reported as missing: a copy failed, a template is the
// read-mode internal error, each with its path.
TEST_F(Process, AFileOpenedWithNoDescriptorLeftIsNeverMissing) {
  if (target_command({YQTBC}).size() > 1) GTEST_SKIP() << "the emulator needs descriptors of its own";
  fs::path book = place_example(m_dir / "book");
  bool copy_failed = false;
  for (rlim_t limit = 6; limit <= 24; ++limit) {
    SCOPED_TRACE("descriptors: " + std::to_string(limit));
    fs::remove_all(book / "output");
    t_run compiled = run({YQTBC, "--jobs", "1", (book / "forest.yqtb").string()}, m_dir, [limit] {
      rlimit few{limit, limit};
      if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(124);
    });
    EXPECT_LE(compiled.status, 2) << compiled.out;
    EXPECT_EQ(compiled.out.find("見つかりません"), std::string::npos) << compiled.out;
    copy_failed = copy_failed || compiled.out.find("警告[行数不明]：ファイルのコピーに失敗：" + book.string()) !=
                                     std::string::npos;
  }
  EXPECT_TRUE(copy_failed) << "no limit made a picture's open fail";
}

#ifdef YQTB_HTML

const char k_start_banner[] = "===== application started =====\n\n\n";

std::vector<std::string> without_display() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
  }
  env.push_back("GDK_BACKEND=x11");
  return env;
}

// No window at all: said on standard error, the log holds the start banner
// alone, exit status 1.
TEST_F(Process, DialogWithoutADisplaySaysSoAndEndsWithStatusOne) {
  std::vector<std::string> env = without_display();
  t_run dialog = run({YQTB_HTML}, m_dir, {}, &env);
  EXPECT_EQ(dialog.status, 1);
  EXPECT_NE(dialog.err.find("cannot open the display"), std::string::npos) << dialog.err;
  EXPECT_EQ(read_bytes(m_dir / "yqtb_html.log"), k_start_banner);
}

// The log is never written through a link, nor through a second name.
TEST_F(Process, DialogLogIsNotWrittenThroughALink) {
  std::vector<std::string> env = without_display();
  const fs::path outside = m_dir / "outside";
  struct t_case {
    const char* title;
    std::function<void(const fs::path& log)> plant;
    bool outside_exists;
  } const cases[] = {
      {"symbolic link to a file", [&](const fs::path& log) { fs::create_symlink(outside / "kept.txt", log); }, true},
      {"symbolic link to nothing", [&](const fs::path& log) { fs::create_symlink(outside / "made.txt", log); }, false},
      {"hard link", [&](const fs::path& log) { fs::create_hard_link(outside / "kept.txt", log); }, true},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(outside);
    fs::create_directories(outside);
    write_bytes(outside / "kept.txt", "outside bytes\n");
    fs::path cwd = m_dir / c.title;
    fs::create_directories(cwd);
    c.plant(cwd / "yqtb_html.log");
    t_run dialog = run({YQTB_HTML}, cwd, {}, &env);
    EXPECT_EQ(dialog.status, 1);
    EXPECT_EQ(read_bytes(outside / "kept.txt"), "outside bytes\n");
    EXPECT_FALSE(fs::exists(outside / "made.txt"));
  }
}

#endif

}  // namespace
}  // namespace n_hostile
