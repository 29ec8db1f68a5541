// The book folder on real files: reads that stay below the source root,
// with the kernel's resolution and with the real-path check; writes and
// copies below the output root that never go through a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "files/book_folder.h"
#include "frame/allocator.h"
#include "support/temp_folder.h"

using n_files::t_book_folder;
using n_files::t_file;
using n_files::t_path;
using n_files::t_slash_splitter;

namespace {

class BookFolder : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    for (const char* folder : {"/book", "/book/sub", "/outside"}) ASSERT_EQ(mkdir((m_dir + folder).c_str(), 0777), 0);
    write("book/page.html", "inside");
    write("book/sub/deep.html", "deep");
    write("outside/secret.html", "secret");
    link("sub/deep.html", "book/inner_link.html");
    link(m_dir + "/book/page.html", "book/absolute_inside.html");
    link(m_dir + "/outside/secret.html", "book/outer_link.html");
    link(m_dir + "/outside", "book/out");
    link("../outside/secret.html", "book/climbing_link.html");
    link("/dev/zero", "book/device.html");
    m_book.set_source(path("book"));
    m_book.set_output(path("book/output"), false);
  }
  void TearDown() override {
    m_book.close();
    t_book_folder::check_reads_by_real_path(false);
  }

  void write(const std::string& rel, const std::string& bytes) { m_temp.write(rel, bytes); }
  std::string read(const std::string& rel) { return m_temp.read(rel); }
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (m_dir + "/" + rel).c_str()), 0) << rel;
  }
  bool is_link(const std::string& rel) {
    struct stat st;
    return lstat((m_dir + "/" + rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  // A path below the temporary folder, then value added as one component.
  t_path path(const std::string& rel, const char* value = nullptr) {
    t_slash_splitter splitter;
    t_path p;
    p.join((m_dir + "/" + rel).c_str(), &splitter);
    if (value) p.add_component(value);
    return p;
  }
  std::string loaded(t_file& file) {
    std::string bytes(file.state().size, '\0');
    std::int64_t n = file.read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.close();
    return n < 0 ? "(unreadable)" : bytes.substr(0, static_cast<std::size_t>(n));
  }

  t_temp_folder m_temp{"yqtb-book"};
  const std::string m_dir = m_temp.path();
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
  // An absolute link that points inside passes the real-path check; the
  // kernel's resolution beneath the root refuses it (where it is offered).
  t_file file;
  t_book_folder::check_reads_by_real_path(true);
  EXPECT_EQ(m_book.open_read(path("book", "absolute_inside.html"), file), t_book_folder::e_read::opened);
  file.close();
  t_book_folder::check_reads_by_real_path(false);
  t_book_folder::e_read absolute = m_book.open_read(path("book", "absolute_inside.html"), file);
  EXPECT_TRUE(absolute == t_book_folder::e_read::outside || absolute == t_book_folder::e_read::opened);
  if (absolute == t_book_folder::e_read::opened) {
    EXPECT_EQ(loaded(file), "inside");
  }
  // A path that is not below the root at all.
  EXPECT_EQ(m_book.open_read(path("outside/secret.html"), file), t_book_folder::e_read::outside);
}

TEST_F(BookFolder, WritesReplaceLinksAndSecondNamesAndNeverLeaveATemporary) {
  ASSERT_EQ(mkdir((m_dir + "/book/output").c_str(), 0777), 0);
  link(m_dir + "/outside/secret.html", "book/output/index.html");
  ASSERT_EQ(::link((m_dir + "/outside/secret.html").c_str(), (m_dir + "/book/output/other.html").c_str()), 0);
  write("book/output/.yqtb-7-7", "stale");
  for (const char* name : {"index.html", "other.html", "html/page.html"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(m_book.write(path("book/output", name), "new", 3), t_book_folder::e_write::written);
    EXPECT_EQ(read(std::string("book/output/") + name), "new");
    EXPECT_FALSE(is_link(std::string("book/output/") + name));
  }
  EXPECT_EQ(read("outside/secret.html"), "secret");
  EXPECT_EQ(access((m_dir + "/book/output/.yqtb-7-7").c_str(), F_OK), -1);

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

// Each way a name can stand, written both ways a write goes: a file without
// a name linked in whole (the first way for a free name), and a named
// temporary renamed over the name (once a name was found taken).
TEST_F(BookFolder, PreparedWritesOfEveryKindOfNameEitherWay) {
  using e_write = t_book_folder::e_write;
  struct {
    const char* title;
    std::function<void(BookFolder&)> plant;  // what stands at output/html/page.html
    e_write expected;
    bool taken;  // whether the name was found taken
  } const cases[] = {
      {"a free name", [](BookFolder&) {}, e_write::written, false},
      {"a file", [](BookFolder& t) { t.write("book/output/html/page.html", "old"); }, e_write::written, true},
      {"a link", [](BookFolder& t) { t.link(t.m_dir + "/outside/secret.html", "book/output/html/page.html"); },
       e_write::written, true},
      {"a second name",
       [](BookFolder& t) {
         ASSERT_EQ(::link((t.m_dir + "/outside/secret.html").c_str(), (t.m_dir + "/book/output/html/page.html").c_str()),
                   0);
       },
       e_write::written, true},
      {"a folder", [](BookFolder& t) { ASSERT_EQ(mkdir((t.m_dir + "/book/output/html/page.html").c_str(), 0777), 0); },
       e_write::not_opened, true},
  };
  for (bool named : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.title) + (named ? ", named temporary" : ", file without a name"));
      ASSERT_EQ(std::system(("rm -rf '" + m_dir + "/book/output'").c_str()), 0);
      ASSERT_EQ(mkdir((m_dir + "/book/output").c_str(), 0777), 0);
      ASSERT_EQ(mkdir((m_dir + "/book/output/html").c_str(), 0777), 0);
      c.plant(*this);
      m_book.close();
      t_book_folder::t_prepared write;
      ASSERT_EQ(m_book.prepare(path("book/output/html/page.html"), write), e_write::written);
      EXPECT_FALSE(write.named) << "a compile starts with files without a name";
      write.named = named;
      EXPECT_EQ(t_book_folder::write_prepared(write, "new", 3), c.expected);
      if (c.expected == e_write::written) {
        EXPECT_EQ(read("book/output/html/page.html"), "new");
        EXPECT_FALSE(is_link("book/output/html/page.html"));
      }
      EXPECT_EQ(read("outside/secret.html"), "secret");
      EXPECT_EQ(std::system(("ls -A '" + m_dir + "/book/output/html' | grep -q '^\\.yqtb-'").c_str()) != 0, true)
          << "a temporary was left";
      // A taken name makes the writes after it named from the start.
      m_book.learn(write);
      t_book_folder::t_prepared after;
      ASSERT_EQ(m_book.prepare(path("book/output/html/next.html"), after), e_write::written);
      EXPECT_EQ(after.named, !named && c.taken);
    }
  }
}

// While held, a folder that the cache lets go stays open for the writes
// prepared in it, and is not searched for stale temporaries again.
TEST_F(BookFolder, HeldFoldersStayOpenForTheWritesPreparedInThem) {
  using e_write = t_book_folder::e_write;
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "not held");
    ASSERT_EQ(std::system(("rm -rf '" + m_dir + "/book/output'").c_str()), 0);
    m_book.close();
    m_book.hold_folders(held);
    t_book_folder::t_prepared first;
    ASSERT_EQ(m_book.prepare(path("book/output/f0/page.html"), first), e_write::written);
    write("book/output/f0/.yqtb-1-1", "in flight");
    // More folders than the cache keeps: f0's slot is taken by another.
    for (int i = 1; i <= 40; ++i) {
      t_book_folder::t_prepared other;
      std::string name = "book/output/f" + std::to_string(i) + "/page.html";
      ASSERT_EQ(m_book.prepare(path(name), other), e_write::written) << name;
      ASSERT_EQ(t_book_folder::write_prepared(other, "x", 1), e_write::written) << name;
    }
    t_book_folder::t_prepared again;
    ASSERT_EQ(m_book.prepare(path("book/output/f0/other.html"), again), e_write::written);
    if (held) {
      EXPECT_EQ(t_book_folder::write_prepared(first, "first", 5), e_write::written);
      EXPECT_EQ(read("book/output/f0/page.html"), "first");
      EXPECT_EQ(read("book/output/f0/.yqtb-1-1"), "in flight");
      for (int i = 1; i <= 40; ++i) {
        EXPECT_EQ(read("book/output/f" + std::to_string(i) + "/page.html"), "x") << i;
      }
    } else {
      EXPECT_EQ(access((m_dir + "/book/output/f0/.yqtb-1-1").c_str(), F_OK), -1) << "cleaned when opened again";
    }
    m_book.hold_folders(false);
  }
}

TEST_F(BookFolder, LinkedOutputFoldersAreNotWrittenThrough) {
  for (const char* planted : {"book/output", "book/output/html"}) {
    SCOPED_TRACE(planted);
    ASSERT_EQ(std::system(("rm -rf '" + m_dir + "/book/output'").c_str()), 0);
    if (std::string(planted) != "book/output") {
      ASSERT_EQ(mkdir((m_dir + "/book/output").c_str(), 0777), 0);
    }
    link(m_dir + "/outside", planted);
    m_book.close();
    EXPECT_EQ(m_book.write(path("book/output/html/page.html"), "x", 1), t_book_folder::e_write::not_opened);
    EXPECT_EQ(access((m_dir + "/outside/page.html").c_str(), F_OK), -1);
    EXPECT_EQ(access((m_dir + "/outside/html").c_str(), F_OK), -1);
  }
}

// A root that the user named is opened as named, links and all.
TEST_F(BookFolder, ANamedOutputRootMayBeALink) {
  link(m_dir + "/outside", "site");
  m_book.set_output(path("site"), true);
  EXPECT_EQ(m_book.write(path("site/html/page.html"), "named", 5), t_book_folder::e_write::written);
  EXPECT_EQ(read("outside/html/page.html"), "named");
  // Below it the rules hold: a link there is not followed.
  ASSERT_EQ(mkdir((m_dir + "/elsewhere").c_str(), 0777), 0);
  link(m_dir + "/elsewhere", "outside/linked");
  EXPECT_EQ(m_book.write(path("site/linked/page.html"), "x", 1), t_book_folder::e_write::not_opened);
  EXPECT_EQ(access((m_dir + "/elsewhere/page.html").c_str(), F_OK), -1);
}

TEST_F(BookFolder, CopiesJudgeTheDestinationByItsName) {
  using e_copy = t_book_folder::e_copy;
  ASSERT_EQ(mkdir((m_dir + "/book/output").c_str(), 0777), 0);
  struct {
    const char* title;
    const char* value;                            // the source below the book
    std::function<void(BookFolder&)> destination;  // what stands at output/copy.html
    bool always;
    e_copy expected;
    const char* after;  // output/copy.html afterwards, or null for nothing there
  } const cases[] = {
      {"missing destination", "page.html", [](BookFolder&) {}, false, e_copy::copied, "inside"},
      {"same size kept", "page.html", [](BookFolder& t) { t.write("book/output/copy.html", "SIXSIX"); }, false,
       e_copy::kept, "SIXSIX"},
      {"same size replaced always", "page.html", [](BookFolder& t) { t.write("book/output/copy.html", "SIXSIX"); },
       true, e_copy::copied, "inside"},
      {"link removed, not followed", "page.html",
       [](BookFolder& t) { t.link(t.m_dir + "/outside/secret.html", "book/output/copy.html"); }, false, e_copy::copied,
       "inside"},
      {"folder in use", "page.html", [](BookFolder& t) { mkdir((t.m_dir + "/book/output/copy.html").c_str(), 0777); },
       true, e_copy::destination_in_use, ""},
      {"missing source", "none.html", [](BookFolder&) {}, false, e_copy::source_missing, nullptr},
      {"source outside", "outer_link.html", [](BookFolder&) {}, false, e_copy::source_outside, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_EQ(std::system(("rm -rf '" + m_dir + "/book/output/copy.html'").c_str()), 0);
    c.destination(*this);
    EXPECT_EQ(m_book.copy(path("book/output/copy.html"), path("book", c.value), c.always), c.expected);
    if (!c.after) {
      EXPECT_EQ(access((m_dir + "/book/output/copy.html").c_str(), F_OK), -1);
    } else if (*c.after) {
      EXPECT_FALSE(is_link("book/output/copy.html"));
      EXPECT_EQ(read("book/output/copy.html"), c.after);
    }
  }
  EXPECT_EQ(read("outside/secret.html"), "secret");
  // No folder is made for a copy.
  EXPECT_EQ(m_book.copy(path("book/output/new/copy.html"), path("book", "page.html"), false), e_copy::failed);
  EXPECT_EQ(access((m_dir + "/book/output/new").c_str(), F_OK), -1);
}

}  // namespace
