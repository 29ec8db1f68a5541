// The host's four file services on real files, with their messages.
#include <gtest/gtest.h>

#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <filesystem>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "app/compile_host.h"
#include "support/links.h"
#include "support/temp_folder.h"

namespace {

// Runs the load, save, copy and existence services on real files in a temporary folder and checks
// their results, the files left behind and the messages. Load, save and copy answer true on
// failure; the document's place has to be set before they are used, because it decides which
// folders they may touch. t_services_host collects the finished messages in memory, while
// BatchFiles uses the batch host, whose output goes to a temporary file and is read back from
// there. A load leaves its file open in the host, so later calls can depend on it.
class t_services_host : public QTBconsoleHost {
 public:
  std::vector<std::string> lines;
  // Lets the last file loaded go: its handle shares only reading, so on
  // Windows nobody may write it meanwhile.
  void release() { m_shared_file.close(); }

 protected:
  // Status lines, which come with finished false, are left out; the text is copied, so it need not
  // outlive the call.
  void show(const char* text, bool finished) override {
    if (finished) lines.emplace_back(text);
  }
};

// The document is book.yqtb in the folder: reads stay below the folder,
// writes below its output/.
class FileServices : public ::testing::Test {
 protected:
  // The tests of this fixture do not write book.yqtb: the host needs its place, not its content.
  void SetUp() override { host.set_source(os_path(folder.path(), "book.yqtb").c_str()); }

  n_files::t_path path(const std::string& name) const {
    n_files::t_os_splitter splitter;
    n_files::t_path p;
    p.join(os_path(folder.path(), name).c_str(), &splitter);
    return p;
  }
  // Takes the count instead of looking for a NUL, so zero bytes in a file would be compared too.
  static std::string bytes_of(n_frame::t_array_output& buffer) {
    auto& a = buffer.bytes();
    return std::string(reinterpret_cast<const char*>(a.buffer()), a.count());
  }

  // Declared before host, so the host and the file it may still hold go before the folder does.
  t_temp_folder folder{"yqtb-services"};
  t_services_host host;
};

TEST_F(FileServices, LoadAppendsTheWholeFile) {
  for (std::size_t size : {std::size_t{2500}, std::size_t{2048}, std::size_t{0}}) {
    std::string content(size, 'x');
    // A period of 26 divides no power of two, so a block of such a size read twice or out of order
    // would change the text.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 26);
    folder.write("in.bin", content);
    n_frame::t_array_output buffer;
    buffer.write("kept", 4);  // the buffer is not emptied by the load
    n_files::t_path p = path("in.bin");
    EXPECT_FALSE(host.load_file(buffer, p)) << size;
    EXPECT_EQ(bytes_of(buffer), "kept" + content) << size;
    host.release();
  }
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(FileServices, LoadOfAMissingFileIsAnInternalError) {
  n_frame::t_array_output buffer;
  n_files::t_path p = path("missing.html");
  EXPECT_TRUE(host.load_file(buffer, p));
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0], "内部エラー：ファイル(" + os_path(folder.path(), "missing.html") + ")が読み込みモードで開けません");
  EXPECT_EQ(host.compile_status(), -1);
}

TEST_F(FileServices, SaveMakesTheFoldersAndAnEmptyBufferAnEmptyFile) {
  n_frame::t_array_output buffer;
  buffer.write("page", 4);
  n_files::t_path p = path("output/html/page00000001.html");
  EXPECT_FALSE(host.save_file(buffer, p));
  EXPECT_EQ(folder.read("output/html/page00000001.html"), "page");
  n_frame::t_array_output empty;
  n_files::t_path q = path("output/empty.html");
  EXPECT_FALSE(host.save_file(empty, q));
  EXPECT_TRUE(folder.exists("output/empty.html"));
  EXPECT_EQ(folder.read("output/empty.html"), "");
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(FileServices, ASaveThatComesUpShortIsAnInternalError) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on a file's size to make a write come up short";
#else
  // The file size limit makes the one write of the buffer come up short.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Just the soft limit goes down, to 1000 against a buffer of 5000 bytes; with the hard limit
  // untouched the process may raise it again.
  small.rlim_cur = 1000;
  // Going over the limit raises SIGXFSZ, which by default ends the program; with the signal
  // ignored the write comes up short or fails instead. This has to be in place before the limit
  // is.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  n_frame::t_array_output buffer;
  std::string big(5000, 'b');
  buffer.write(big.data(), static_cast<std::uint32_t>(big.size()));
  n_files::t_path p = path("output/short.html");
  // The result is kept and checked later: limit and handler belong to the whole process, so they
  // go back before an assertion can leave the test, and the limit goes first, while the signal is
  // still ignored.
  bool failed = host.save_file(buffer, p);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0], "内部エラー：ファイル(" + os_path(folder.path(), "output/short.html") + ")の書き込みに失敗しました");
  EXPECT_FALSE(folder.exists("output/short.html"));  // no part of a file is left
  EXPECT_EQ(host.compile_status(), -1);
#endif
}

TEST_F(FileServices, SaveToAFolderThatCannotBeMadeIsAnInternalError) {
  std::filesystem::create_directory(os_path(folder.path(), "output"));
  folder.write("output/plain", "a file where a folder should be");
  n_frame::t_array_output buffer;
  buffer.write("x", 1);
  // output/plain is a file, so no folder can be made inside it; the message is the one for a file
  // that cannot be opened for writing.
  n_files::t_path p = path("output/plain/inside/page.html");
  EXPECT_TRUE(host.save_file(buffer, p));
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0],
            "内部エラー：ファイル(" + os_path(folder.path(), "output/plain/inside/page.html") + ")が書き込みモードで開けません");
}

TEST_F(FileServices, CopyCases) {
  const std::string dir = folder.path();
  std::filesystem::create_directory(os_path(dir, "output"));
  struct l_case {
    const char* title;
    const char* source;       // content, or null for a missing source
    const char* destination;  // content, or null for a missing destination
    bool always;
    bool result;
    const char* after;  // the destination's content afterwards
    std::string message;
  } cases[] = {
      {"onto a missing destination", "12345", nullptr, false, false, "12345", ""},
      {"same size, other bytes: replaced", "12345", "abcde", false, false, "12345", ""},
      {"same bytes: kept", "12345", "12345", false, false, "12345", ""},
      {"another size is replaced", "12345", "abc", false, false, "12345", ""},
      {"always replaces the same size", "12345", "abcde", true, false, "12345", ""},
      {"missing source", nullptr, "abc", false, true, "abc",
       "警告[行数不明]：使用されているファイルが見つかりません：" + os_path(dir, "from.png")},
  };
  for (auto& c : cases) {
    host.lines.clear();
    std::remove(os_path(dir, "from.png").c_str());
    std::remove(os_path(dir, "output/to.png").c_str());
    if (c.source) folder.write("from.png", c.source);
    if (c.destination) folder.write("output/to.png", c.destination);
    n_files::t_path from = path("from.png"), to = path("output/to.png");
    EXPECT_EQ(host.copy_used_file(to, from, c.always), c.result) << c.title;
    EXPECT_EQ(folder.read("output/to.png"), c.after) << c.title;
    if (c.message.empty()) {
      EXPECT_TRUE(host.lines.empty()) << c.title;
    } else {
      EXPECT_EQ(host.lines, std::vector<std::string>{c.message}) << c.title;
    }
  }
}

TEST_F(FileServices, CopyIntoAMissingFolderFails) {
  folder.write("from.png", "12345");
  std::filesystem::create_directory(os_path(folder.path(), "output"));
  n_files::t_path from = path("from.png"), to = path("output/nowhere/to.png");
  // Unlike save_file, the copy does not make the missing folder: it fails, and with a warning
  // instead of an internal error.
  EXPECT_TRUE(host.copy_used_file(to, from, false));
  EXPECT_EQ(host.lines, std::vector<std::string>{"警告[行数不明]：ファイルのコピーに失敗：" +
                                                 os_path(folder.path(), "from.png") + "  ->  " +
                                                 os_path(folder.path(), "output/nowhere/to.png")});
}

TEST_F(FileServices, ADestinationThatCannotBeDeletedStaysAsItWas) {
  folder.write("from.png", "12345");
  std::filesystem::create_directory(os_path(folder.path(), "output"));
  std::filesystem::create_directory(os_path(folder.path(), "output/to.png"));  // a folder is not deleted as a file
  // Keeps the folder from being empty, since remove() on POSIX deletes an empty folder.
  folder.write("output/to.png/inside", "x");
  n_files::t_path from = path("from.png"), to = path("output/to.png");
  // always is true so that equal sizes cannot end the copy early. The result is false although
  // nothing was copied: the warning alone tells.
  EXPECT_FALSE(host.copy_used_file(to, from, true));
  EXPECT_EQ(host.lines, std::vector<std::string>{"警告[行数不明]：ファイルのコピー先が使用されています：" +
                                                 os_path(folder.path(), "output/to.png")});
  EXPECT_EQ(folder.read("output/to.png/inside"), "x");
}

TEST_F(FileServices, PathMissing) {
  folder.write("here.txt", "x");
  n_files::t_path here = path("here.txt"), gone = path("gone.txt");
  EXPECT_FALSE(host.path_missing(here));
  EXPECT_TRUE(host.path_missing(gone));
  // The name answers for itself: a link is there, whether what it leads to is or not.
  if (!running_on_wine()) {
    ASSERT_FALSE(make_symlink_failed(os_path(folder.path(), "gone.txt"), os_path(folder.path(), "dangling.txt")));
    n_files::t_path dangling = path("dangling.txt");
    // The link's target gone.txt was found missing above, and still the link counts as there.
    EXPECT_FALSE(host.path_missing(dangling));
  }
  // While the shared file holds the handle of the last load, the answer is true.
  n_frame::t_array_output buffer;
  ASSERT_FALSE(host.load_file(buffer, here));
  // The same call answered false before the load; release() was not called in between.
  EXPECT_TRUE(host.path_missing(here));
}

}  // namespace

namespace {

// yqtbc's host reads a file it loaded whole once per compile; a load that
// failed or was refused is tried, and reported, every time.
class BatchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    host = std::make_unique<QTBbatchHost>(out, false);
    for (const char* name : {"template_menu.html", "template_chapter.html", "template_top.html"}) {
      folder.write(name, "<!--yqtb_menu--><!--yqtb_chapter_page-->");
    }
    folder.write("book.yqtb", "one\n\ntwo\n");
  }
  void TearDown() override {
    // The host prints to out, so it goes before the file is closed.
    host.reset();
    std::fclose(out);
  }
  n_files::t_path path(const std::string& name) const {
    n_files::t_os_splitter splitter;
    n_files::t_path p;
    p.join((os_path(folder.path(), name)).c_str(), &splitter);
    return p;
  }
  std::string loaded(const std::string& name, bool& failed) {
    n_frame::t_array_output buffer;
    n_files::t_path p = path(name);
    failed = host->load_file(buffer, p);
    auto& a = buffer.bytes();
    return std::string(reinterpret_cast<const char*>(a.buffer()), a.count());
  }
  std::string printed() {
    std::fflush(out);
    // Goes back to the start, so a call returns everything printed since the test began, not just
    // what is new.
    std::rewind(out);
    std::string text;
    // Reading on to EOF is what lets the host write again without a seek in between; c is an int
    // so that a byte 0xFF is not taken for EOF.
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  t_temp_folder folder{"yqtb-batch-files"};
  std::FILE* out = nullptr;
  std::unique_ptr<QTBbatchHost> host;
};

TEST_F(BatchFiles, AFileLoadedWholeIsReadOnceAndAFailedLoadEveryTime) {
  host->set_source((os_path(folder.path(), "book.yqtb")).c_str());
  folder.write("t.html", "first");
  bool failed = true;
  EXPECT_EQ(loaded("t.html", failed), "first");
  EXPECT_FALSE(failed);
  folder.write("t.html", "second, longer");
  // The file on disk now differs in text and length, so this answer can only come from memory.
  EXPECT_EQ(loaded("t.html", failed), "first");
  EXPECT_FALSE(failed);
  EXPECT_EQ(printed(), "");

  // Missing, then there: the second load reads it.
  EXPECT_EQ(loaded("late.html", failed), "");
  EXPECT_TRUE(failed);
  folder.write("late.html", "late");
  EXPECT_EQ(loaded("late.html", failed), "late");
  EXPECT_FALSE(failed);
  // Missing twice: reported twice.
  loaded("missing.html", failed);
  loaded("missing.html", failed);
  const std::string missing = reinterpret_cast<const char*>(u8"内部エラー：ファイル(") +
                              os_path(folder.path(), "missing.html") +
                              reinterpret_cast<const char*>(u8")が読み込みモードで開けません\n");
  // The output covers the whole test: one message for late.html, whose second load succeeded, and
  // two for missing.html.
  EXPECT_EQ(printed(), reinterpret_cast<const char*>(u8"内部エラー：ファイル(") + os_path(folder.path(), "late.html") +
                           reinterpret_cast<const char*>(u8")が読み込みモードで開けません\n") + missing + missing);
}

// Every compile reads its templates afresh.
TEST_F(BatchFiles, EachCompileReadsTheTemplatesAgain) {
  host->set_jobs(1);
  std::string book = os_path(folder.path(), "book.yqtb");
  folder.write("template_page.html", "A<!--yqtb_page_text-->");
  ASSERT_EQ(host->compile(book.c_str()), 0) << printed();
  std::string first = folder.read("output/html/page00000002.html");
  EXPECT_EQ(first.substr(0, 1), "A");
  folder.write("template_page.html", "B<!--yqtb_page_text-->");
  // The same host compiles twice; a template kept in memory from the first run would give A again.
  ASSERT_EQ(host->compile(book.c_str()), 0) << printed();
  EXPECT_EQ(folder.read("output/html/page00000002.html"), "B" + first.substr(1));
}

}  // namespace
