// yqtbc writes its pages from worker threads (--jobs): the site, the console
// lines and their order, and the exit status are those of the compile's
// thread alone, whatever fails and wherever it is stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "e2e/hostile/support.h"

namespace {

namespace fs = std::filesystem;
using n_hostile::read_bytes;
using n_hostile::run;
using n_hostile::snapshot;
using n_hostile::t_run;
using n_hostile::write_bytes;

// The output with the folder of the compile replaced, so that two folders compare.
std::string neutral(std::string text, const fs::path& folder) {
  const std::string from = folder.string();
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), "BOOK");
  }
  return text;
}

std::string page_name(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "page%08d.html", n);
  return name;
}

// A synthetic book of bench/gen in folder; false when the generator cannot run.
bool generate(const fs::path& folder, int pages, int chapters) {
  return n_hostile::generate_book(YQTB_BENCH_GEN, folder, pages, chapters, 19);
}

// The same book in one folder per job count, each compiled with --jobs N
// (0: no option); the console with the folder's name neutral, and the site.
struct t_compiled {
  t_run run;
  std::string out;
  std::map<std::string, std::string> site;
};

t_compiled compile_copy(const fs::path& book, const fs::path& folder, int jobs) {
  fs::copy(book, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::vector<std::string> argv = {YQTBC};
  if (jobs > 0) argv.insert(argv.end(), {"--jobs", std::to_string(jobs)});
  argv.push_back((folder / "book.yqtb").string());
  t_compiled compiled;
  compiled.run = run(argv, folder);
  compiled.out = neutral(compiled.run.out, folder);
  compiled.site = snapshot(folder / "output");
  return compiled;
}

class Jobs : public ::testing::Test {
 protected:
  t_temp_folder m_temp{"yqtb-jobs"};
  fs::path m_dir = m_temp.path();
};

TEST_F(Jobs, ABenchmarkBookIsTheSameSiteWithEveryJobCount) {
  fs::path book = m_dir / "book";
  if (!generate(book, 1500, 15)) GTEST_SKIP() << "bench/gen cannot run here (python3)";
  t_compiled serial = compile_copy(book, m_dir / "one", 1);
  ASSERT_EQ(serial.run.status, 0) << serial.run.out;
  EXPECT_TRUE(serial.site.count("html/" + page_name(1500)) && serial.site.count("html/menu0015.html"));
  for (int jobs : {0, 2, 4, 7}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    t_compiled parallel = compile_copy(book, m_dir / ("jobs" + std::to_string(jobs)), jobs);
    EXPECT_EQ(parallel.run.status, 0);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_TRUE(parallel.site == serial.site) << "the sites differ";
  }
}

// A document of pages "text N"; the pages in missing name a picture that is
// not there (a warning while the pages are written).
std::string numbered_document(int pages, const std::vector<int>& missing) {
  std::string document;
  for (int n = 1; n <= pages; ++n) {
    for (int m : missing) {
      if (m == n) document += "$image=none" + std::to_string(n) + ".png\n";
    }
    document += "text " + std::to_string(n) + "\n\n";
  }
  return document;
}

fs::path place_numbered(const fs::path& folder, const std::string& document) {
  fs::create_directories(folder);
  write_bytes(folder / "book.yqtb", document);
  write_bytes(folder / "template_page.html", "<!--yqtb_page_text-->\n");
  write_bytes(folder / "template_menu.html", "<!--yqtb_menu-->\n");
  write_bytes(folder / "template_chapter.html", "<!--yqtb_chapter_page-->\n");
  write_bytes(folder / "template_top.html", "cover\n");
  return folder;
}

// Pages and a chapter file that cannot be written (a folder in their place)
// among warnings: every line in its place, the same verdict, every other
// page written.
TEST_F(Jobs, FailedPageWritesShowWhereTheyDoOnOneThread) {
  const int pages = 900;
  const std::vector<int> blocked = {7, 8, 400, 899};
  fs::path book = place_numbered(m_dir / "book", numbered_document(pages, {5, 8, 401, 900}));
  for (int n : blocked) fs::create_directories(book / "output" / "html" / page_name(n));
  fs::create_directories(book / "output" / "html" / "chapter0001.html");

  t_compiled serial = compile_copy(book, m_dir / "one", 1);
  EXPECT_EQ(serial.run.status, 1);
  std::vector<std::string> lines = n_hostile::split_lines(serial.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "== 続行不可能なエラーによりコンパイルを中止します ==");
  // The serial order: page 5's warning, the failures of pages 7 and 8, page 8's warning, ...
  std::vector<std::string> diagnostics;
  for (const std::string& line : lines) {
    if (line.rfind("警告", 0) == 0 || line.rfind("内部エラー", 0) == 0) diagnostics.push_back(line);
  }
  const std::string html = "BOOK/output/html/";
  const std::vector<std::string> expected = {
      "警告[行数不明]：使用されているファイルが見つかりません：BOOK/none5.png",
      "内部エラー：ファイル(" + html + page_name(7) + ")が書き込みモードで開けません",
      "内部エラー：ファイル(" + html + page_name(8) + ")が書き込みモードで開けません",
      "警告[行数不明]：使用されているファイルが見つかりません：BOOK/none8.png",
      "内部エラー：ファイル(" + html + page_name(400) + ")が書き込みモードで開けません",
      "警告[行数不明]：使用されているファイルが見つかりません：BOOK/none401.png",
      "内部エラー：ファイル(" + html + page_name(899) + ")が書き込みモードで開けません",
      "警告[行数不明]：使用されているファイルが見つかりません：BOOK/none900.png",
      "内部エラー：ファイル(" + html + "chapter0001.html)が書き込みモードで開けません",
  };
  EXPECT_EQ(diagnostics, expected);

  for (int jobs : {2, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    t_compiled parallel = compile_copy(book, m_dir / ("jobs" + std::to_string(jobs)), jobs);
    EXPECT_EQ(parallel.run.status, serial.run.status);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_TRUE(parallel.site == serial.site) << "the sites differ";
    for (int n = 1; n <= pages; ++n) {
      bool is_blocked = std::find(blocked.begin(), blocked.end(), n) != blocked.end();
      fs::path file = m_dir / ("jobs" + std::to_string(jobs)) / "output" / "html" / page_name(n);
      ASSERT_EQ(fs::is_regular_file(file), !is_blocked) << file;
    }
  }
}

// A first compile killed while its workers write: every file there is whole.
TEST_F(Jobs, AFirstCompileKilledWhileWritingLeavesWholeFiles) {
  const int pages = 3000;
  std::string document = numbered_document(pages, {});
  fs::path whole = place_numbered(m_dir / "whole", document);
  write_bytes(whole / "template_page.html", std::string(16000, '.') + "<!--yqtb_page_text-->\n");
  ASSERT_EQ(run({YQTBC, (whole / "book.yqtb").string()}, m_dir).status, 0);
  for (int probe : {100, 1500}) {
    SCOPED_TRACE("killed once page " + std::to_string(probe) + " is there");
    fs::path book = m_dir / ("killed" + std::to_string(probe));
    place_numbered(book, document);
    write_bytes(book / "template_page.html", read_bytes(whole / "template_page.html"));
    fs::path probe_file = book / "output" / "html" / page_name(probe);
    ASSERT_TRUE(n_hostile::kill_when({YQTBC, "--jobs", "4", (book / "book.yqtb").string()},
                                     [&] { return fs::exists(probe_file); }))
        << "the compile ended before it could be killed";
    int found = 0;
    for (const std::string& file : n_hostile::files_below(book / "output")) {
      if (fs::path(file).filename().string().rfind(".yqtb-", 0) == 0) continue;  // a temporary, not a page
      ++found;
      EXPECT_TRUE(read_bytes(book / "output" / file) == read_bytes(whole / "output" / file)) << file << " is not whole";
    }
    EXPECT_GT(found, 0);
  }
}

// Reads and copies of files this compile writes: a page template, the cover
// and a picture that are pages written before, a picture copied onto a page
// written before; over no site and over an earlier one. Every job count
// gives the console, the verdict and the site of one thread.
struct t_own_read {
  const char* title;
  std::string document;
  std::function<void(const fs::path& book)> arrange;
};

const std::vector<t_own_read>& own_reads() {
  static const std::vector<t_own_read> cases = {
      {"a template that is an earlier page", numbered_document(40, {}) + "$template=output/html/page00000001.html\nlast\n",
       [](const fs::path&) {}},
      {"a template through a link into the site", numbered_document(40, {}) + "$template=site/page00000002.html\nlast\n",
       [](const fs::path& book) { fs::create_directory_symlink("output/html", book / "site"); }},
      {"a picture that is an earlier page", numbered_document(40, {}) + "$image=output/html/page00000003.html\nlast\n",
       [](const fs::path&) {}},
      {"a picture copied onto an earlier page", numbered_document(40, {}) + "$image=page00000004.html\nlast\n",
       [](const fs::path& book) { write_bytes(book / "page00000004.html", "the author's picture"); }},
      {"a picture copied before and after the page of its name",
       "$image=page00000030.html\n" + numbered_document(40, {}) + "$image=page00000030.html\nlast\n",
       [](const fs::path& book) { write_bytes(book / "page00000030.html", "the author's picture"); }},
      {"the cover from a page", numbered_document(40, {}),
       [](const fs::path& book) {
         fs::remove(book / "template_top.html");
         fs::create_symlink("output/html/page00000005.html", book / "template_top.html");
       }},
  };
  return cases;
}

TEST_F(Jobs, ReadsOfTheCompilesOwnFilesSeeWhatItWrote) {
  for (const t_own_read& c : own_reads()) {
    SCOPED_TRACE(c.title);
    fs::path book = place_numbered(m_dir / "book", c.document);
    c.arrange(book);
    std::map<int, t_compiled> first, again;
    for (int jobs : {1, 2, 7}) {
      fs::path folder = m_dir / ("jobs" + std::to_string(jobs));
      first[jobs] = compile_copy(book, folder, jobs);
      // Over the site it left, with every page's text changed.
      std::string changed = read_bytes(folder / "book.yqtb");
      for (std::size_t at = changed.find("text "); at != std::string::npos; at = changed.find("text ", at + 1)) {
        changed.replace(at, 5, "TEXT ");
      }
      write_bytes(folder / "book.yqtb", changed);
      t_compiled second;
      second.run = run({YQTBC, "--jobs", std::to_string(jobs), (folder / "book.yqtb").string()}, folder);
      second.out = neutral(second.run.out, folder);
      second.site = snapshot(folder / "output");
      again[jobs] = second;
    }
    for (int jobs : {2, 7}) {
      SCOPED_TRACE("--jobs " + std::to_string(jobs));
      EXPECT_EQ(first[jobs].run.status, first[1].run.status) << first[jobs].out;
      EXPECT_EQ(first[jobs].out, first[1].out);
      EXPECT_TRUE(first[jobs].site == first[1].site) << "the sites differ";
      EXPECT_EQ(again[jobs].run.status, again[1].run.status) << again[jobs].out;
      EXPECT_EQ(again[jobs].out, again[1].out);
      EXPECT_TRUE(again[jobs].site == again[1].site) << "the sites over an earlier one differ";
    }
    EXPECT_EQ(first[1].run.status, 0) << first[1].out;
    fs::remove_all(m_dir / "book");
    for (int jobs : {1, 2, 7}) fs::remove_all(m_dir / ("jobs" + std::to_string(jobs)));
  }
}

// Five compiles of one book at once: each waits while another writes the
// site, none removes another's temporaries, all end clean, and the site is
// that of one compile.
TEST_F(Jobs, FiveCompilesOfOneBookAtOnceAllEndCleanWithOneSite) {
  fs::path book = place_numbered(m_dir / "book", numbered_document(600, {}));
  t_compiled one = compile_copy(book, m_dir / "one", 0);
  ASSERT_EQ(one.run.status, 0) << one.out;
  fs::path shared = m_dir / "shared";
  fs::copy(book, shared, fs::copy_options::recursive);
  std::vector<t_run> runs(5);
  std::vector<std::thread> compiles;
  for (t_run& r : runs) {
    compiles.emplace_back([&r, &shared] { r = run({YQTBC, (shared / "book.yqtb").string()}, shared); });
  }
  for (std::thread& t : compiles) t.join();
  for (const t_run& r : runs) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(neutral(r.out, shared), one.out);
  }
  EXPECT_TRUE(snapshot(shared / "output") == one.site) << "the site differs from one compile's";
}

}  // namespace
