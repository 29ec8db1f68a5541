// Tests of the file object on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "files/file.h"
#include "frame/allocator.h"
#include "support/links.h"
#include "support/temp_folder.h"

using n_character::t_string;
using n_files::t_file;
using n_files::t_file_state;
using n_files::t_path;

namespace fs = std::filesystem;

namespace {

const char* u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Each test works in a fresh temporary folder, removed afterwards. The
// folder's name is ASCII, so its CP932 and UTF-8 texts are the same.
class FileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!m_cwd.empty()) fs::current_path(m_cwd);
  }

  // The OS name of rel (UTF-8, "/" between its parts) under the root.
  fs::path os(const char* rel) const {
    return fs::path(m_root.path()) / fs::path(std::u8string(reinterpret_cast<const char8_t*>(rel)));
  }
  // A CP932 path of rel ("/" between its parts) under the root, one
  // component per part, in the system's own syntax.
  t_path path(const char* rel) const {
    n_files::t_os_splitter splitter;
    t_path result;
    result.join(m_root.path().c_str(), &splitter);
    std::string parts(rel);
    for (std::size_t start = 0; start <= parts.size();) {
      std::size_t end = parts.find('/', start);
      if (end == std::string::npos) end = parts.size();
      if (end > start) result.add_component(parts.substr(start, end - start).c_str());
      start = end + 1;
    }
    return result;
  }
  t_string name(const char* rel) const { return t_string(path(rel).prefix_text(0)); }

  void make_file(const char* rel, const char* content) const {
    std::ofstream out(os(rel), std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << rel;
  }
  void make_folder(const char* rel) const { ASSERT_TRUE(fs::create_directory(os(rel))) << rel; }
  // The name itself, a link not followed.
  bool exists(const char* rel) const {
    std::error_code error;
    return fs::symlink_status(os(rel), error).type() != fs::file_type::not_found && !error;
  }
  bool is_folder(const char* rel) const {
    std::error_code error;
    return fs::symlink_status(os(rel), error).type() == fs::file_type::directory;
  }
  // The file's bytes as a text (small files only).
  t_string content(const char* rel) const {
    std::ifstream in(os(rel), std::ios::binary);
    if (!in) return t_string("(missing)");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return t_string(bytes.c_str());
  }
  void enter_root() {
    m_cwd = fs::current_path();
    fs::current_path(m_root.path());
  }

  t_temp_folder m_root{"yqtb-files"};
  fs::path m_cwd;
};

void expect_state(t_file_state state, std::uint32_t kind, std::uint32_t size) {
  EXPECT_EQ(state.kind, kind);
  EXPECT_EQ(state.size, size);
}

bool entries_hold(const t_file& file, const char* text) {
  for (auto* node = file.entries().head(); node; node = node->next)
    if (node->value.equals(text)) return true;
  return false;
}

}  // namespace

TEST_F(FileTest, RejectedCombinationsTouchNothing) {
  make_file("kept.txt", "kept");
  const std::uint8_t rejected[] = {
      t_file::open_create | t_file::open_delete,
      t_file::open_create | t_file::open_delete | t_file::open_folder,
      t_file::open_shared | t_file::open_exclusive | t_file::open_read,
      t_file::open_shared | t_file::open_exclusive | t_file::open_create | t_file::open_write,
      t_file::open_list | t_file::open_read,
      t_file::open_list | t_file::open_folder,
      t_file::open_list | t_file::open_delete,
  };
  const char* targets[] = {"kept.txt", "new.txt"};
  for (std::uint8_t flags : rejected) {
    for (const char* target : targets) {
      SCOPED_TRACE(testing::Message() << "flags " << int(flags) << " on " << target);
      t_file by_name;
      expect_state(by_name.open(name(target).chars(), flags), 0, 0);
      t_file by_path;
      expect_state(by_path.open(path(target), flags), 0, 0);
      EXPECT_FALSE(by_name.is_open());
      EXPECT_FALSE(by_path.is_open());
    }
    EXPECT_STREQ(content("kept.txt").chars(), "kept");
    EXPECT_FALSE(exists("new.txt"));
  }
  t_file file;
  expect_state(file.open(static_cast<const char*>(nullptr), 0), 0, 0);
  expect_state(file.open(static_cast<const char*>(nullptr), t_file::open_read), 0, 0);
}

TEST_F(FileTest, SecondOpenWhileAHandleIsHeldIsRefused) {
  make_file("a.txt", "abc");
  make_file("b.txt", "de");
  t_file file(name("a.txt").chars(), t_file::open_read);
  expect_state(file.state(), 2, 3);
  ASSERT_TRUE(file.is_open());
  expect_state(file.open(name("b.txt").chars(), t_file::open_read), 0, 0);
  expect_state(file.open(path("b.txt"), 0), 0, 0);
  expect_state(file.open(path("b.txt"), t_file::open_delete), 0, 0);
  EXPECT_TRUE(exists("b.txt"));
  EXPECT_TRUE(file.is_open());  // the first handle is kept
  char buffer[8];
  EXPECT_EQ(file.read(buffer, sizeof buffer), 3);
  file.close();
  EXPECT_FALSE(file.is_open());
  expect_state(file.open(path("b.txt"), 0), 2, 2);
}

TEST_F(FileTest, CreateWithAPathMakesTheMissingFolders) {
  t_file file;
  expect_state(file.open(path("out/html/page.html"), t_file::open_create | t_file::open_write), 2, 0);
  EXPECT_TRUE(is_folder("out"));
  EXPECT_TRUE(is_folder("out/html"));
  EXPECT_EQ(file.write("<html>", 6), 6);
  file.close();
  EXPECT_STREQ(content("out/html/page.html").chars(), "<html>");
  // Create-always: an existing file is emptied.
  expect_state(file.open(path("out/html/page.html"), t_file::open_create | t_file::open_write), 2, 0);
  file.close();
  EXPECT_STREQ(content("out/html/page.html").chars(), "");
}

TEST_F(FileTest, CreateWithTwoComponentsMakesNoFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "a name ending in a colon is a drive or a stream on Windows, never a folder to make";
#endif
  enter_root();
  // "site:" is a root, like a drive: the path has two components.
  n_files::t_backslash_splitter splitter;
  t_path two;
  two.join("site:\\page.html", &splitter);
  ASSERT_EQ(two.component_count(), 2u);
  t_file file;
  expect_state(file.open(two, t_file::open_create | t_file::open_write), 0, 0);
  EXPECT_FALSE(exists("site:"));
  t_path three;
  three.join("site:\\html\\page.html", &splitter);
  expect_state(file.open(three, t_file::open_create | t_file::open_write), 2, 0);
  EXPECT_TRUE(is_folder("site:/html"));
}

TEST_F(FileTest, OpenForReadingAMissingFileGivesNone) {
  t_file file;
  expect_state(file.open(path("missing.txt"), t_file::open_read), 0, 0);
  EXPECT_FALSE(file.is_open());
  expect_state(file.open(name("missing.txt").chars(), t_file::open_read), 0, 0);
  EXPECT_FALSE(file.is_open());
  // A folder is not a file to read.
  make_folder("dir");
  expect_state(file.open(path("dir"), t_file::open_read), 0, 0);
  EXPECT_FALSE(file.is_open());
  // A name without an OS form behaves like a missing file.
  expect_state(file.open(name("bad\x80").chars(), t_file::open_create | t_file::open_write), 0, 0);
  expect_state(t_file::query(name("bad\x80").chars()), 0, 0);
}

TEST_F(FileTest, DeleteByName) {
  make_file("a.txt", "abc");
  make_folder("dir");
  t_file file;
  expect_state(file.open(name("a.txt").chars(), t_file::open_delete), 0, 0);
  EXPECT_FALSE(exists("a.txt"));
  // A folder is not deleted as a file: its state is reported.
  expect_state(file.open(name("dir").chars(), t_file::open_delete), 1, 0);
  EXPECT_TRUE(is_folder("dir"));
}

TEST_F(FileTest, FolderCallsReportTheOutcome) {
  t_file file;
  expect_state(file.open(name("dir").chars(), t_file::open_folder | t_file::open_create), 1, 0);
  EXPECT_TRUE(is_folder("dir"));
  make_file("dir/x", "x");
  expect_state(file.open(name("dir").chars(), t_file::open_folder | t_file::open_delete), 1, 0);
  EXPECT_TRUE(is_folder("dir"));
  fs::remove(os("dir/x"));
  expect_state(file.open(name("dir").chars(), t_file::open_folder | t_file::open_delete), 0, 0);
  EXPECT_FALSE(exists("dir"));
}

TEST_F(FileTest, QueryGivesKindAndLowSizeBits) {
  make_folder("dir");
  make_file("small", "12345");
  make_file("big", "");
  fs::resize_file(os("big"), 5000000000LL);
  expect_state(t_file::query(name("dir").chars()), 1, 0);
  expect_state(t_file::query(name("small").chars()), 2, 5);
  expect_state(t_file::query(name("big").chars()), 2, 705032704u);
  expect_state(t_file::query(name("missing").chars()), 0, 0);
  expect_state(t_file::query(nullptr), 0, 0);
  t_file file;
  expect_state(file.open(path("big"), 0), 2, 705032704u);
}

TEST_F(FileTest, ReadAndWriteThroughTheHandle) {
  char bytes[2500];
  for (int i = 0; i < 2500; ++i) bytes[i] = static_cast<char>(i * 7);
  t_file file;
  ASSERT_EQ(file.open(path("data.bin"), t_file::open_create | t_file::open_write).kind, 2u);
  EXPECT_EQ(file.read(bytes, 1), -1);  // not opened for reading
  EXPECT_EQ(file.write(bytes, 2500), 2500);
  EXPECT_EQ(file.write(bytes, 0), 0);
  file.close();
  EXPECT_EQ(file.write(bytes, 1), -1);  // no handle

  // A null name with a place closes the handle held there.
#ifdef _WIN32
  HANDLE held = CreateFileW(os("data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  t_file::t_handle place = reinterpret_cast<t_file::t_handle>(held);
  t_file::apply(0, nullptr, &place);
  EXPECT_EQ(place, -1);
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(held, &flags));
#else
  t_file::t_handle place = ::open(os("data.bin").c_str(), O_RDONLY);
  ASSERT_GE(place, 0);
  int held = static_cast<int>(place);
  t_file::apply(0, nullptr, &place);
  EXPECT_EQ(place, -1);
  EXPECT_EQ(::fcntl(held, F_GETFD), -1);
#endif

  ASSERT_EQ(file.open(path("data.bin"), t_file::open_read).size, 2500u);
  EXPECT_EQ(file.write(bytes, 1), -1);  // not opened for writing
  char back[1024];
  const std::int64_t counts[] = {1024, 1024, 452, 0};
  std::uint32_t at = 0;
  for (std::int64_t expected : counts) {
    std::int64_t n = file.read(back, sizeof back);
    ASSERT_EQ(n, expected);
    EXPECT_EQ(std::memcmp(back, bytes + at, static_cast<std::size_t>(n)), 0);
    at += static_cast<std::uint32_t>(n);
  }
}

TEST_F(FileTest, MakeFoldersBuildsEveryLevel) {
  t_path deep = path("a/b/c/d");
  EXPECT_FALSE(t_file::make_folders(deep, deep.component_count()));
  EXPECT_TRUE(is_folder("a/b/c/d"));
  EXPECT_FALSE(t_file::make_folders(deep, deep.component_count()));  // already there
  EXPECT_STREQ(deep.prefix_text(0), name("a/b/c/d").chars());
  EXPECT_TRUE(t_file::make_folders(deep, 0));
  // The root of an absolute path (the empty root, a drive) is a folder.
  EXPECT_FALSE(t_file::make_folders(deep, 1));
  // A file in the way fails.
  make_file("f", "");
  t_path blocked = path("f/x/y");
  EXPECT_TRUE(t_file::make_folders(blocked, blocked.component_count()));
  EXPECT_FALSE(exists("f/x"));
}

TEST_F(FileTest, ListingHoldsEveryEntryButDots) {
  make_folder("full");
  make_file("full/a", "");
  make_file("full/.b", "");
  make_folder("full/c");
  make_folder("empty");
  t_file file;
  expect_state(file.open(path("full"), t_file::open_list), 3, 3);
  EXPECT_EQ(file.entries().node_count(), 3u);
  EXPECT_TRUE(entries_hold(file, "a"));
  EXPECT_TRUE(entries_hold(file, ".b"));
  EXPECT_TRUE(entries_hold(file, "c"));
  expect_state(file.open(path("empty"), t_file::open_list), 0, 0);
  EXPECT_EQ(file.entries().head(), nullptr);
  expect_state(file.open(name("full").chars(), t_file::open_list), 3, 3);
  expect_state(file.list_folder(path("full/a").folder_text()), 0, 0);  // a file has no entries
  expect_state(file.list_folder(path("missing").folder_text()), 0, 0);
}

TEST_F(FileTest, DoubleByteNamesReachTheDiskAndComeBack) {
  // Second bytes 0x5C: 表 (95 5C), ソ (83 5C), 能 (94 5C).
  t_path target = path("表");
  target.add_component("ソ");
  target.add_component("能.txt");
  t_file file;
  expect_state(file.open(target, t_file::open_create | t_file::open_write), 2, 0);
  EXPECT_EQ(file.write("x", 1), 1);
  file.close();
  EXPECT_TRUE(is_folder(u8(u8"表/ソ")));
  EXPECT_STREQ(content(u8(u8"表/ソ/能.txt")).chars(), "x");

  expect_state(file.open(path("表"), t_file::open_list), 3, 1);
  EXPECT_TRUE(entries_hold(file, "ソ"));
  t_path inner = path("表");
  inner.add_component("ソ");
  expect_state(file.open(inner, t_file::open_list), 3, 1);
  EXPECT_TRUE(entries_hold(file, "能.txt"));

  // A value holding a separating backslash names a sub-folder on disk.
  t_path picture = path("表");
  picture.add_component("ソ\\能.txt");
  expect_state(file.open(picture, 0), 2, 1);
}

TEST_F(FileTest, ListingLeavesOutNamesWithoutACp932Form) {
  make_folder("dir");
  make_file("dir/plain", "");
  make_file(u8(u8"dir/表"), "");
#ifndef _WIN32
  // Names a Windows folder cannot hold.
  make_file("dir/back\\slash", "");
  make_file("dir/bad\xFF", "");
#endif
  make_file(u8(u8"dir/\U0001F600"), "");
  make_file(u8(u8"dir/\uD55C\uAD6D"), "");
  make_file(u8(u8"dir/yen\u00A5"), "");  // CP932 would fold it into the separator
  t_file file;
  expect_state(file.open(path("dir"), t_file::open_list), 3, 2);
  EXPECT_TRUE(entries_hold(file, "plain"));
  EXPECT_TRUE(entries_hold(file, "表"));
}

TEST_F(FileTest, DeleteTreeRemovesEverythingBelow) {
  make_folder("tree");
  make_file("tree/a.txt", "a");
  make_file("tree/.hidden", "h");
  make_folder("tree/sub");
  make_folder("tree/sub/deeper");
  make_file("tree/sub/deeper/x", "x");
  make_folder("tree/sub/empty");
  make_file(u8(u8"tree/sub/表"), "");
  // Links are removed, never followed out of the tree. Under Wine no link
  // can be removed as itself (its calls remove what a link leads to), so
  // the links and the folders that hold them stay there.
  make_folder("outside");
  make_file("outside/keep", "keep");
  ASSERT_FALSE(make_symlink_failed(os("outside").string(), os("tree/sub/link").string()));
  ASSERT_FALSE(make_symlink_failed("nowhere", os("tree/dangling").string()));
  const bool links_go = !running_on_wine();

  t_file file;
  expect_state(file.open(path("tree"), t_file::open_delete), links_go ? 0 : 1, 0);
  EXPECT_EQ(exists("tree"), !links_go);
  EXPECT_FALSE(exists("tree/a.txt"));
  EXPECT_FALSE(exists("tree/sub/deeper"));
  EXPECT_STREQ(content("outside/keep").chars(), "keep");

  // A single file goes the same way.
  make_file("single", "s");
  expect_state(file.open(path("single"), t_file::open_delete), 0, 0);
  EXPECT_FALSE(exists("single"));
  expect_state(file.open(path("missing"), t_file::open_delete), 0, 0);
}

TEST_F(FileTest, DeleteTreeNeverReachesOutThroughAName) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows name cannot hold a backslash";
#else
  // On disk: a name holding backslashes, which this system would read as
  // separators. It must not turn into "tree/../keep".
  make_folder("tree");
  make_file("tree/..\\keep", "");
  make_file("keep", "keep");
  t_file file;
  expect_state(file.open(path("tree"), t_file::open_delete), 1, 0);  // the tree cannot be emptied
  EXPECT_STREQ(content("keep").chars(), "keep");
  EXPECT_TRUE(exists("tree/..\\keep"));
#endif
}

TEST_F(FileTest, CopyNeverReplaces) {
  make_file("src.txt", "source bytes");
  make_file("dst.txt", "old");
  expect_state(t_file::copy_file_new(name("src.txt").chars(), name("new.txt").chars()), 2, 12);
  EXPECT_STREQ(content("new.txt").chars(), "source bytes");
  // An existing destination is left as it was, and its state is reported.
  expect_state(t_file::copy_file_new(name("src.txt").chars(), name("dst.txt").chars()), 2, 3);
  EXPECT_STREQ(content("dst.txt").chars(), "old");
  // Missing source, folder source, missing destination folder.
  make_folder("dir");
  expect_state(t_file::copy_file_new(name("missing").chars(), name("m.txt").chars()), 0, 0);
  expect_state(t_file::copy_file_new(name("dir").chars(), name("d.txt").chars()), 0, 0);
  expect_state(t_file::copy_file_new(name("src.txt").chars(), name("nofolder/x.txt").chars()), 0, 0);
  EXPECT_FALSE(exists("m.txt"));
  EXPECT_FALSE(exists("d.txt"));
}

// Neither name of a copy is followed: a link as the source is no file to
// copy, a link at the destination (dangling or not) is not written through.
TEST_F(FileTest, CopyFollowsNoLink) {
  if (running_on_wine()) GTEST_SKIP() << "Wine shows a link to a file as the file it leads to";
  make_file("src.txt", "source bytes");
  make_folder("elsewhere");
  ASSERT_FALSE(make_symlink_failed(os("src.txt").string(), os("src_link.txt").string()));
  ASSERT_FALSE(make_symlink_failed(os("elsewhere/made.txt").string(), os("dangling.txt").string()));
  expect_state(t_file::copy_file_new(name("src_link.txt").chars(), name("copy.txt").chars()), 0, 0);
  EXPECT_FALSE(exists("copy.txt"));
  t_file::copy_file_new(name("src.txt").chars(), name("dangling.txt").chars());
  EXPECT_FALSE(exists("elsewhere/made.txt"));
}

TEST_F(FileTest, FailedCopyLeavesNoPartialFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit on a file's size to make a copy fail halfway";
#else
  // 256 KiB of source; the process may write only 16 KiB into any file.
  make_file("big.bin", std::string(256 * 1024, 'b').c_str());

  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore = {}, old_action;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  t_file_state state = t_file::copy_file_new(name("big.bin").chars(), name("copy.bin").chars());
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  expect_state(state, 0, 0);
  EXPECT_FALSE(exists("copy.bin"));
  expect_state(t_file::copy_file_new(name("big.bin").chars(), name("copy.bin").chars()), 2, 256 * 1024);
#endif
}

TEST_F(FileTest, OutOfMemoryFailsLikeAMissingName) {
  make_file("a.txt", "abc");
  t_string a = name("a.txt");
  n_memory::t_allocator::fail_nth(1);
  expect_state(t_file::query(a.chars()), 0, 0);
  n_memory::t_allocator::fail_nth(0);
  expect_state(t_file::query(a.chars()), 2, 3);
}

#ifdef _WIN32
// A device answers to its name in every folder, with any extension: none of
// them is a file to load, save or copy.
TEST_F(FileTest, DeviceNamesAreNoFiles) {
  for (const char* device : {"NUL", "con", "nul.txt", "COM1", "aux"}) {
    SCOPED_TRACE(device);
    expect_state(t_file::query(name(device).chars()), 0, 0);
    t_file file;
    expect_state(file.open(path(device), t_file::open_read), 0, 0);
    EXPECT_FALSE(file.is_open());
  }
}
#endif
