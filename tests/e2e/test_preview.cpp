// End-to-end tests of the preview while writing: the site's address that ends
// a compile, and --open with an opener of the test's own first on PATH.
// Literals stay UTF-8: they are compared with the program's UTF-8 output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char k_done[] = "== コンパイルを終了します ==";
const char k_failed[] = "== 続行不可能なエラーによりコンパイルを中止します ==";

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    m_dir = fs::canonical(m_temp.path());
    const char* path = std::getenv("PATH");
    m_path = path ? path : "";
  }
  void TearDown() override { setenv("PATH", m_path.c_str(), 1); }

  // The example book in a folder whose name a shell would split.
  fs::path place_book() {
    fs::path folder = m_dir / "my book & 'notes'";
    fs::create_directories(folder);
    fs::copy(YQTB_EXAMPLE_BOOK, folder, fs::copy_options::recursive);
    return folder;
  }

  // PATH starts with a folder holding an xdg-open that writes each of its
  // arguments on a line of opened.txt; with none, PATH is that folder alone
  // and holds no opener.
  void put_opener_first(bool with_opener) {
    fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    if (with_opener) {
      fs::path opener = bin / "xdg-open";
      n_test::write_bytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_log().string() + "'\n");
      chmod(opener.c_str(), 0755);
    }
    std::string path = bin.string();
    if (with_opener) path += ":" + m_path;
    setenv("PATH", path.c_str(), 1);
  }
  fs::path opened_log() const { return m_dir / "opened.txt"; }

  // What the opener was given, once its line has come (or after ms).
  std::string opened(int ms = 5000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!fs::exists(opened_log()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The opener writes its line at once; give a second call time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return n_test::read_bytes(opened_log());
  }

  static std::string address(const fs::path& site) {
    std::string url = "file://";
    for (unsigned char c : (site / "index.html").string()) {
      bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += plain ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    return url;
  }

  t_temp_folder m_temp{"yqtbc-preview"};
  fs::path m_dir;
  std::string m_path;
};

// ---------------------------------------------------------------------------
// The address, and --open.

struct t_open_case {
  const char* name;
  std::vector<std::string> args;  // before the document
  bool errors;                    // the document has an error: no site is written
  bool opener;                    // an opener is on PATH
  int status;
  bool address_shown;  // the compile's last line is the address
  bool opened;         // the opener was given the address
  const char* err;
};

const t_open_case k_open_cases[] = {
    {"opened", {"--open"}, false, true, 0, true, true, ""},
    {"quiet: opened, no address", {"--open", "-q"}, false, true, 0, false, true, ""},
    {"not asked", {}, false, true, 0, true, false, ""},
    {"errors: nothing to open", {"--open"}, true, true, 1, false, false, ""},
    {"no opener: a warning", {"--open"}, false, false, 0, true, false,
     "yqtbc: warning: the site is not opened: xdg-open was not found on PATH\n"},
};

TEST_F(Preview, OpenHandsTheAddressToTheOpenerAfterACompileThatWroteTheSite) {
  for (const t_open_case& c : k_open_cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::path book = place_book();
    if (c.errors) n_test::write_bytes(book / "forest.yqtb", "$\nNo property name.\n");
    put_opener_first(c.opener);
    std::vector<std::string> args = c.args;
    args.push_back((book / "forest.yqtb").string());
    t_program run(args, m_dir);
    EXPECT_EQ(run.finish(10000), c.status) << run.all() << run.err();
    EXPECT_EQ(run.err(), c.err);
    const std::vector<std::string>& lines = run.lines();
    ASSERT_FALSE(lines.empty());
    std::string url = address(book / "output");
    if (c.address_shown) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], k_done);
      EXPECT_EQ(lines.back(), url);
    } else {
      EXPECT_EQ(lines.back(), c.errors ? k_failed : k_done);
    }
    EXPECT_EQ(opened(c.opened ? 5000 : 300), c.opened ? url + "\n" : "");
  }
}

// Under --watch the site opens after the first compile alone.
TEST_F(Preview, WatchOpensTheSiteOnce) {
  fs::path book = place_book();
  put_opener_first(true);
  t_program watch({"--watch", "--open", "forest.yqtb"}, book);
  std::string url = address(book / "output");
  auto is_url = [&](const std::string& line) { return line == url; };
  ASSERT_TRUE(watch.wait_for(is_url, 1, 10000)) << watch.all() << watch.err();
  EXPECT_EQ(opened(), url + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  n_test::write_bytes(book / "forest.yqtb", n_test::read_bytes(book / "forest.yqtb") + "\nOne page more.\n");
  ASSERT_TRUE(watch.wait_for(is_url, 2, 10000)) << watch.all() << watch.err();
  EXPECT_EQ(opened(300), url + "\n");
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish(5000), 0);
  EXPECT_EQ(watch.err(), "");
}

}  // namespace
