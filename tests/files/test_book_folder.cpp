// The book folder on real files: reads that stay below the source root,
// with the kernel's resolution and with the real-path check; writes and
// copies below the output root that never go through a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files/book_folder.h"
#include "frame/allocator.h"
#include "support/links.h"
#include "support/temp_folder.h"
#include "support/file_bytes.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using n_files::t_book_folder;
using n_files::t_file;
using n_files::t_path;

namespace fs = std::filesystem;

namespace {

class BookFolder : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* folder : {"book", "book/sub", "outside"}) ASSERT_TRUE(fs::create_directory(at(folder)));
    write("book/page.html", "inside");
    write("book/sub/deep.html", "deep");
    write("outside/secret.html", "secret");
    link("sub/deep.html", "book/inner_link.html");
    link(at("book/page.html"), "book/absolute_inside.html");
    link(at("outside/secret.html"), "book/outer_link.html");
    link(at("outside"), "book/out");
    link(at("book/sub"), "book/pictures");
    link(at("outside"), "book/absolute_outside");
    link("../outside/secret.html", "book/climbing_link.html");
    link("/dev/zero", "book/device.html");
    m_book.set_source(path("book"));
    m_book.set_output(path("book/output"), false);
  }
  void TearDown() override {
    m_book.close();
    t_book_folder::check_reads_by_real_path(false);
    t_book_folder::answer_again(0);
  }

  // rel ("/" between its parts) below the temporary folder, as the OS names it.
  std::string at(const std::string& rel) const { return m_folder.at(rel); }
  void write(const std::string& rel, const std::string& bytes) { std::ofstream(at(rel), std::ios::binary) << bytes; }
  std::string read(const std::string& rel) { return n_test::read_bytes(at(rel)); }
  void link(const std::string& target, const std::string& rel) { ASSERT_FALSE(make_symlink_failed(target, at(rel))) << rel; }
  bool is_link(const std::string& rel) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(at(rel), error));
  }
  bool exists(const std::string& rel) {
    std::error_code error;
    return fs::symlink_status(at(rel), error).type() != fs::file_type::not_found;
  }
  void remove_all(const std::string& rel) { ASSERT_FALSE(remove_tree_failed(at(rel))) << rel; }
  // A path below the temporary folder, then value added as one component.
  t_path path(const std::string& rel, const char* value = nullptr) {
    n_files::t_os_splitter splitter;
    t_path p;
    p.join(at(rel).c_str(), &splitter);
    if (value) p.add_component(value);
    return p;
  }
  std::string loaded(t_file& file) {
    std::string bytes(file.state().size, '\0');
    std::int64_t n = file.read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.close();
    return n < 0 ? "(unreadable)" : bytes.substr(0, static_cast<std::size_t>(n));
  }

  t_temp_folder m_folder{"yqtb-book"};
  t_book_folder m_book;
};

struct t_read_case {
  const char* value;  // added below the book as one component
  t_book_folder::e_read expected;
  const char* bytes;  // when opened
};

const t_read_case k_reads[] = {
    {"page.html", t_book_folder::e_read::opened, "inside"},
    {"sub/deep.html", t_book_folder::e_read::opened, "deep"},
    {"sub\\deep.html", t_book_folder::e_read::opened, "deep"},  // either separator
    {"/page.html", t_book_folder::e_read::opened, "inside"},  // a leading separator still names the book's file
    {"sub/../page.html", t_book_folder::e_read::opened, "inside"},
    {"inner_link.html", t_book_folder::e_read::opened, "deep"},
    {"missing.html", t_book_folder::e_read::missing, nullptr},
    {"sub", t_book_folder::e_read::missing, nullptr},  // a folder is no file
    {"outer_link.html", t_book_folder::e_read::outside, nullptr},
    {"out/secret.html", t_book_folder::e_read::outside, nullptr},
    {"sub/../../outside/secret.html", t_book_folder::e_read::outside, nullptr},
    {"climbing_link.html", t_book_folder::e_read::outside, nullptr},
    {"device.html", t_book_folder::e_read::outside, nullptr},
    // Absolute links that resolve inside work as relative ones do.
    {"absolute_inside.html", t_book_folder::e_read::opened, "inside"},
    {"pictures/deep.html", t_book_folder::e_read::opened, "deep"},
    {"pictures/../page.html", t_book_folder::e_read::opened, "inside"},
    {"absolute_outside/secret.html", t_book_folder::e_read::outside, nullptr},
};

TEST_F(BookFolder, ReadsStayBelowTheSourceRootWhicheverCheckIsUsed) {
  for (bool by_real_path : {false, true}) {
    t_book_folder::check_reads_by_real_path(by_real_path);
    for (const t_read_case& c : k_reads) {
      SCOPED_TRACE(std::string(c.value) + (by_real_path ? " (real path)" : " (beneath)"));
      t_file file;
      EXPECT_EQ(m_book.open_read(path("book", c.value), file), c.expected);
      if (c.expected == t_book_folder::e_read::opened) {
        EXPECT_EQ(loaded(file), c.bytes);
      }
      EXPECT_FALSE(file.is_open() && c.expected != t_book_folder::e_read::opened);
    }
  }
  t_file file;
  // A path that is not below the root at all.
  EXPECT_EQ(m_book.open_read(path("outside/secret.html"), file), t_book_folder::e_read::outside);
}

// A rename anywhere on the system makes the kernel's resolution beneath the
// root answer EAGAIN: the read is asked again, and past a few answers the
// real path decides; it is never a missing or unreadable file.
TEST_F(BookFolder, AReadInterruptedByARenameElsewhereIsAskedAgain) {
  for (unsigned answers : {1u, 3u, 7u, 8u, 50u}) {
    for (const char* value : {"sub/../page.html", "absolute_inside.html", "out/secret.html"}) {
      SCOPED_TRACE(std::to_string(answers) + " answers, " + value);
      t_book_folder::answer_again(answers);
      t_file file;
      t_book_folder::e_read read = m_book.open_read(path("book", value), file);
      if (std::string(value) == "out/secret.html") {
        EXPECT_EQ(read, t_book_folder::e_read::outside);
      } else {
        ASSERT_EQ(read, t_book_folder::e_read::opened);
        EXPECT_EQ(loaded(file), "inside");
      }
    }
  }
}

TEST_F(BookFolder, WritesReplaceLinksAndSecondNamesAndNeverLeaveATemporary) {
  ASSERT_TRUE(fs::create_directory(at("book/output")));
  link(at("outside/secret.html"), "book/output/index.html");
  fs::create_hard_link(at("outside/secret.html"), at("book/output/other.html"));
  write("book/output/.yqtb-7-7", "stale");
  for (const char* name : {"index.html", "other.html", "html/page.html"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(m_book.write(path("book/output", name), "new", 3), t_book_folder::e_write::written);
    EXPECT_EQ(read(std::string("book/output/") + name), "new");
    EXPECT_FALSE(is_link(std::string("book/output/") + name));
  }
  EXPECT_EQ(read("outside/secret.html"), "secret");
  EXPECT_FALSE(exists("book/output/.yqtb-7-7"));

  struct {
    t_path target;
    const char* title;
  } refused[] = {
      {path("book/output/../page.html"), "climbs out by a piece of the value"},
      {path("book/output", "../x.html"), "climbs out by the value"},
      {path("book/page.html"), "beside the output root"},
      {path("outside/x.html"), "elsewhere"},
      {path("book/output/html"), "a folder is no file"},
  };
  for (auto& r : refused) {
    SCOPED_TRACE(r.title);
    EXPECT_EQ(m_book.write(r.target, "x", 1), t_book_folder::e_write::not_opened);
  }
  EXPECT_EQ(read("book/page.html"), "inside");
}

// A file of one name that already holds the bytes is left as it is, by
// either way of writing; one of other bytes, a second name of another file
// or a link with the same bytes is replaced.
TEST_F(BookFolder, AFileThatHoldsTheBytesIsKeptAndEveryOtherReplaced) {
  using e_write = t_book_folder::e_write;
  const std::string page = "book/output/html/page.html";
  ASSERT_EQ(m_book.write(path(page), "same", 4), e_write::written);
  fs::file_time_type written = fs::last_write_time(at(page));
  // A folder that held nothing when this compile opened it is not looked into.
  EXPECT_EQ(m_book.write(path(page), "same", 4), e_write::written);
  written = fs::last_write_time(at(page));
  // The next compile finds the file.
  m_book.close();
  EXPECT_EQ(m_book.write(path(page), "same", 4), e_write::kept);
  t_book_folder::t_prepared prepared;
  ASSERT_EQ(m_book.prepare(path(page), prepared), e_write::written);
  e_write outcome = e_write::not_written;
  std::thread([&] { outcome = t_book_folder::write_prepared(prepared, "same", 4); }).join();
  EXPECT_EQ(outcome, e_write::kept);
  EXPECT_EQ(fs::last_write_time(at(page)), written);
  struct {
    const char* title;
    std::function<void(BookFolder&)> arrange;
    const char* bytes;
  } const replaced[] = {
      {"other bytes of the same size", [](BookFolder&) {}, "SAME"},
      {"more bytes", [](BookFolder&) {}, "SAME!"},
      {"fewer bytes", [](BookFolder&) {}, "SAM"},
      {"a second name of a file outside",
       [](BookFolder& t) {
         t.write("outside/second.html", "SAM");
         fs::remove(t.at("book/output/html/page.html"));
         fs::create_hard_link(t.at("outside/second.html"), t.at("book/output/html/page.html"));
       },
       "SAM"},
      {"a link to a file of the same bytes",
       [](BookFolder& t) {
         t.write("outside/linked.html", "SAM");
         fs::remove(t.at("book/output/html/page.html"));
         t.link(t.at("outside/linked.html"), "book/output/html/page.html");
       },
       "SAM"},
  };
  for (const auto& r : replaced) {
    SCOPED_TRACE(r.title);
    r.arrange(*this);
    m_book.close();
    EXPECT_EQ(m_book.write(path(page), r.bytes, static_cast<std::uint32_t>(std::strlen(r.bytes))), e_write::written);
    EXPECT_FALSE(is_link(page));
    EXPECT_EQ(read(page), r.bytes);
  }
  EXPECT_EQ(read("outside/second.html"), "SAM");
  EXPECT_EQ(read("outside/linked.html"), "SAM");
  write("outside/second.html", "changed");
  write("outside/linked.html", "changed");
  EXPECT_EQ(read(page), "SAM");
}

// A page written on another thread while the compile looks at the file it
// replaces: Windows renames over no open file, so the write is left held and
// the preparing thread ends it once its look has closed; elsewhere it lands
// at once. A folder at the name is refused, not held. Nothing else is left.
TEST_F(BookFolder, AWriteOverAFileHeldOpenLandsOnceTheLookHasClosed) {
  using e_write = t_book_folder::e_write;
  const std::string page = "book/output/html/page.html";
  ASSERT_EQ(m_book.write(path(page), "old", 3), e_write::written);
  t_file look;
  ASSERT_EQ(m_book.open_read(path(page), look), t_book_folder::e_read::opened);
  t_book_folder::t_prepared prepared;
  ASSERT_EQ(m_book.prepare(path(page), prepared), e_write::written);
  e_write outcome = e_write::not_written;
  std::thread([&] { outcome = t_book_folder::write_prepared(prepared, "new", 3); }).join();
#ifdef _WIN32
  EXPECT_TRUE(prepared.held);
  EXPECT_EQ(outcome, e_write::not_opened);
  EXPECT_EQ(read(page), "old");
  look.close();
  EXPECT_EQ(t_book_folder::finish_held(prepared), e_write::written);
#else
  EXPECT_EQ(outcome, e_write::written);
#endif
  EXPECT_FALSE(prepared.held);
  EXPECT_EQ(read(page), "new");

  ASSERT_TRUE(fs::create_directory(at("book/output/html/folder.html")));
  ASSERT_EQ(m_book.prepare(path("book/output/html/folder.html"), prepared), e_write::written);
  EXPECT_EQ(t_book_folder::write_prepared(prepared, "x", 1), e_write::not_opened);
  EXPECT_FALSE(prepared.held);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(at("book/output/html"))) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.html", "page.html"}));
}

TEST_F(BookFolder, LinkedOutputFoldersAreNotWrittenThrough) {
  for (const char* planted : {"book/output", "book/output/html"}) {
    SCOPED_TRACE(planted);
    remove_all("book/output");
    if (std::string(planted) != "book/output") {
      ASSERT_TRUE(fs::create_directory(at("book/output")));
    }
    link(at("outside"), planted);
    m_book.close();
    EXPECT_EQ(m_book.write(path("book/output/html/page.html"), "x", 1), t_book_folder::e_write::not_opened);
    EXPECT_FALSE(exists("outside/page.html"));
    EXPECT_FALSE(exists("outside/html"));
  }
}

// A root that the user named is opened as named, links and all.
TEST_F(BookFolder, ANamedOutputRootMayBeALink) {
  link(at("outside"), "site");
  m_book.set_output(path("site"), true);
  EXPECT_EQ(m_book.write(path("site/html/page.html"), "named", 5), t_book_folder::e_write::written);
  EXPECT_EQ(read("outside/html/page.html"), "named");
  // Below it the rules hold: a link there is not followed.
  ASSERT_TRUE(fs::create_directory(at("elsewhere")));
  link(at("elsewhere"), "outside/linked");
  EXPECT_EQ(m_book.write(path("site/linked/page.html"), "x", 1), t_book_folder::e_write::not_opened);
  EXPECT_FALSE(exists("elsewhere/page.html"));
}

TEST_F(BookFolder, CopiesJudgeTheDestinationByItsName) {
  using e_copy = t_book_folder::e_copy;
  ASSERT_TRUE(fs::create_directory(at("book/output")));
  struct {
    const char* title;
    const char* value;                            // the source below the book
    std::function<void(BookFolder&)> destination;  // what stands at output/copy.html
    bool always;
    e_copy expected;
    const char* after;  // output/copy.html afterwards, or null for nothing there
  } const cases[] = {
      {"missing destination", "page.html", [](BookFolder&) {}, false, e_copy::copied, "inside"},
      {"same size, other bytes replaced", "page.html", [](BookFolder& t) { t.write("book/output/copy.html", "SIXSIX"); },
       false, e_copy::copied, "inside"},
      {"same bytes kept", "page.html", [](BookFolder& t) { t.write("book/output/copy.html", "inside"); }, false,
       e_copy::kept, "inside"},
      {"same size replaced always", "page.html", [](BookFolder& t) { t.write("book/output/copy.html", "SIXSIX"); },
       true, e_copy::copied, "inside"},
      {"same bytes kept always", "page.html", [](BookFolder& t) { t.write("book/output/copy.html", "inside"); }, true,
       e_copy::kept, "inside"},
      {"a second name of the same bytes replaced always", "page.html",
       [](BookFolder& t) {
         t.write("outside/twin.html", "inside");
         fs::create_hard_link(t.at("outside/twin.html"), t.at("book/output/copy.html"));
       },
       true, e_copy::copied, "inside"},
      {"link removed, not followed", "page.html",
       [](BookFolder& t) { t.link(t.at("outside/secret.html"), "book/output/copy.html"); }, false, e_copy::copied,
       "inside"},
      {"folder in use", "page.html", [](BookFolder& t) { fs::create_directory(t.at("book/output/copy.html")); },
       true, e_copy::destination_in_use, ""},
      {"missing source", "none.html", [](BookFolder&) {}, false, e_copy::source_missing, nullptr},
      {"source outside", "outer_link.html", [](BookFolder&) {}, false, e_copy::source_outside, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    remove_all("book/output/copy.html");
    c.destination(*this);
    EXPECT_EQ(m_book.copy(path("book/output/copy.html"), path("book", c.value), c.always), c.expected);
    if (!c.after) {
      EXPECT_FALSE(exists("book/output/copy.html"));
    } else if (*c.after) {
      EXPECT_FALSE(is_link("book/output/copy.html"));
      EXPECT_EQ(read("book/output/copy.html"), c.after);
    }
  }
  EXPECT_EQ(read("outside/secret.html"), "secret");
  EXPECT_EQ(read("outside/twin.html"), "inside");
  // No folder is made for a copy.
  EXPECT_EQ(m_book.copy(path("book/output/new/copy.html"), path("book", "page.html"), false), e_copy::failed);
  EXPECT_FALSE(exists("book/output/new"));
}

#ifndef _WIN32
// A file that is there but cannot be opened (no descriptor left) is
// unreadable, never missing; its copy failed rather than found nothing.
TEST_F(BookFolder, AFileWithNoDescriptorLeftIsUnreadableNotMissing) {
  ASSERT_TRUE(fs::create_directory(at("book/output")));
  t_file warm;
  // The roots are open before the limit is set.
  ASSERT_EQ(m_book.open_read(path("book", "page.html"), warm), t_book_folder::e_read::opened);
  warm.close();
  ASSERT_EQ(m_book.copy(path("book/output/first.html"), path("book", "page.html"), false),
            t_book_folder::e_copy::copied);
  int lowest = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit none = before;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  t_file file;
  t_book_folder::e_read read = m_book.open_read(path("book", "sub/deep.html"), file);
  t_book_folder::e_read gone = m_book.open_read(path("book", "missing.html"), file);
  t_book_folder::e_copy copied = m_book.copy(path("book/output/copy.html"), path("book", "page.html"), false);
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(read, t_book_folder::e_read::unreadable);
  EXPECT_EQ(gone, t_book_folder::e_read::unreadable);  // no descriptor to look with
  EXPECT_EQ(copied, t_book_folder::e_copy::failed);
  EXPECT_FALSE(exists("book/output/copy.html"));
}
#endif

// One compile writes a site at a time: a second book folder of the same site
// finds it busy until the first lets it go, from another thread as well.
TEST_F(BookFolder, OneBookFolderWritesASiteAtATime) {
  using e_lock = t_book_folder::e_lock;
  t_book_folder other;
  other.set_source(path("book"));
  other.set_output(path("book/output"), false);
  // The holder stays until told: on Windows a lock's owner is its thread.
  std::atomic<int> stage{0};
  e_lock first = e_lock::unlocked;
  std::thread holder([&] {
    first = other.lock_output();
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    other.close();
  });
  while (stage != 1) std::this_thread::yield();
  EXPECT_EQ(first, e_lock::locked);
  EXPECT_TRUE(exists("book/output"));
  EXPECT_EQ(m_book.lock_output(), e_lock::busy);
  stage = 2;
  holder.join();
  EXPECT_EQ(m_book.lock_output(), e_lock::locked);
  EXPECT_EQ(m_book.write(path("book/output/html/page.html"), "x", 1), t_book_folder::e_write::written);
  // Nothing of the lock is left in the site.
  EXPECT_EQ(read("book/output/html/page.html"), "x");
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(at("book/output"))) entries += entry.path().filename() != "html";
  EXPECT_EQ(entries, 0u);
}

}  // namespace
