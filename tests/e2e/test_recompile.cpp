// A compile over the site an earlier one left: a file whose new bytes are
// those already there is left as it is (its inode and its times), every
// other is replaced whole, and a link or a second name at a name is
// replaced all the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>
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

// What a rewrite changes of a file even when its bytes are the same.
struct t_identity {
  ino_t inode = 0;
  long long modified = 0;  // nanoseconds
  long long changed = 0;
  nlink_t links = 0;
  bool operator==(const t_identity& other) const {
    return inode == other.inode && modified == other.modified && changed == other.changed;
  }
};

long long nanoseconds(const timespec& time) { return time.tv_sec * 1000000000LL + time.tv_nsec; }

// Every file below root (links not followed) with its identity.
std::map<std::string, t_identity> identities(const fs::path& root) {
  std::map<std::string, t_identity> found;
  for (const auto& [name, what] : snapshot(root)) {
    struct stat st;
    if (what == "/" || ::lstat((root / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found[name] = {st.st_ino, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), st.st_nlink};
  }
  return found;
}

// The names whose identity differs between two looks at a site.
std::set<std::string> rewritten(const std::map<std::string, t_identity>& before,
                                 const std::map<std::string, t_identity>& after) {
  std::set<std::string> names;
  for (const auto& [name, identity] : after) {
    auto earlier = before.find(name);
    if (earlier == before.end() || !(earlier->second == identity)) names.insert(name);
  }
  return names;
}

// The names whose bytes differ between two snapshots.
std::set<std::string> differing(const std::map<std::string, std::string>& before,
                                const std::map<std::string, std::string>& after) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : after) {
    auto earlier = before.find(name);
    if (bytes != "/" && (earlier == before.end() || earlier->second != bytes)) names.insert(name);
  }
  return names;
}

// Two chapters, a picture, a chapter icon, a keep run and a menu entry of its own.
const char* const k_document =
    "$chapter=One\n$chapter_icon=icon.png\n$name=Aki\nfirst page\n\n"
    "$image=pic.png\nsecond page\n\n"
    "$keep\nkept third\n\n"
    "$keep\nkept fourth\n\n"
    "$page=Fifth\nfifth\n\n"
    "$chapter=Two\nsixth\n\n"
    "seventh\n";

fs::path place_book(const fs::path& folder, const std::string& document) {
  fs::create_directories(folder);
  write_bytes(folder / "book.yqtb", document);
  write_bytes(folder / "template_page.html",
              "<html><!--yqtb_page_name--><!--yqtb_page_image--><!--yqtb_page_text-->"
              "<!--yqtb_page_prev--><!--yqtb_page_next--><!--yqtb_page_index--></html>\n");
  write_bytes(folder / "template_menu.html", "<html><!--yqtb_menu--><!--yqtb_menu_index--></html>\n");
  write_bytes(folder / "template_chapter.html", "<frameset><!--yqtb_chapter_menu--><!--yqtb_chapter_page--></frameset>\n");
  write_bytes(folder / "template_top.html", "<html>cover</html>\n");
  write_bytes(folder / "pic.png", "PICTURE");
  write_bytes(folder / "icon.png", "ICON");
  return folder;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

t_run compile(const fs::path& book, int jobs) {
  std::vector<std::string> argv = {YQTBC};
  if (jobs > 0) argv.insert(argv.end(), {"--jobs", std::to_string(jobs)});
  argv.push_back((book / "book.yqtb").string());
  return run(argv, book);
}

class Recompile : public ::testing::Test {
 protected:
  t_temp_folder m_temp{"yqtb-recompile"};
  fs::path m_dir = m_temp.path();
};

TEST_F(Recompile, AnUnchangedBookKeepsEveryFileOfItsSite) {
  fs::path generated = m_dir / "generated";
  bool have_generator = n_hostile::generate_book(YQTB_BENCH_GEN, generated, 400, 8, 26);
  for (int jobs : {1, 0, 4}) {
    for (bool synthetic : {false, true}) {
      if (synthetic && !have_generator) continue;
      SCOPED_TRACE((synthetic ? "a synthetic book, --jobs " : "a small book, --jobs ") + std::to_string(jobs));
      fs::path book = m_dir / "book";
      fs::remove_all(book);
      if (synthetic) {
        fs::copy(generated, book, fs::copy_options::recursive);
      } else {
        place_book(book, k_document);
      }
      t_run first = compile(book, jobs);
      ASSERT_EQ(first.status, 0) << first.out;
      auto site = snapshot(book / "output");
      auto before = identities(book / "output");
      t_run again = compile(book, jobs);
      EXPECT_EQ(again.status, 0);
      EXPECT_EQ(again.out, first.out);
      EXPECT_TRUE(snapshot(book / "output") == site) << "the site differs";
      EXPECT_EQ(rewritten(before, identities(book / "output")), std::set<std::string>{});
    }
  }
}

// An edit rewrites exactly the files whose bytes it changes: a kept text
// shows on the page after it too, a page's menu entry only in its menu.
TEST_F(Recompile, AnEditRewritesExactlyTheFilesWhoseBytesChange) {
  struct {
    const char* title;
    const char* from;
    const char* to;
    std::set<std::string> files;
  } const edits[] = {
      {"the text of a page in a keep run", "kept third", "kept THIRD",
       {"html/page00000003.html", "html/page00000004.html"}},
      {"the text of the last page", "seventh", "SEVENTH", {"html/page00000007.html"}},
      {"a page's menu entry", "$page=Fifth", "$page=Last", {"html/menu0001.html"}},
  };
  for (int jobs : {1, 4}) {
    for (const auto& edit : edits) {
      SCOPED_TRACE(std::string(edit.title) + ", --jobs " + std::to_string(jobs));
      fs::path book = m_dir / "book";
      fs::remove_all(book);
      place_book(book, k_document);
      ASSERT_EQ(compile(book, jobs).status, 0);
      auto site = snapshot(book / "output");
      auto before = identities(book / "output");
      write_bytes(book / "book.yqtb", replaced(k_document, edit.from, edit.to));
      ASSERT_EQ(compile(book, jobs).status, 0);
      auto changed = differing(site, snapshot(book / "output"));
      EXPECT_EQ(changed, edit.files);
      EXPECT_EQ(rewritten(before, identities(book / "output")), changed);
    }
  }
}

// A link or a second hard link at a name whose bytes would be the same is
// replaced by a file of its own, and what it led to is left as it was; so
// is a link at the cover and at a copied picture.
TEST_F(Recompile, ALinkOrASecondNameAtAnUnchangedNameIsStillReplaced) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("--jobs " + std::to_string(jobs));
    fs::path book = m_dir / "book";
    fs::path outside = m_dir / "outside";
    fs::remove_all(book);
    fs::remove_all(outside);
    fs::create_directories(outside);
    place_book(book, k_document);
    ASSERT_EQ(compile(book, jobs).status, 0);
    auto site = snapshot(book / "output");
    fs::path html = book / "output" / "html";
    for (const char* name : {"page00000002.html", "page00000000.html", "pic.png"}) {
      write_bytes(outside / name, read_bytes(html / name));
      fs::remove(html / name);
      fs::create_symlink(outside / name, html / name);
    }
    fs::path second = outside / "second.html";
    fs::create_hard_link(html / "page00000005.html", second);
    auto outside_before = identities(outside);
    ASSERT_EQ(outside_before.at("second.html").links, 2u);

    ASSERT_EQ(compile(book, jobs).status, 0);
    EXPECT_TRUE(snapshot(book / "output") == site) << "the site differs";
    auto after = identities(book / "output");
    for (const char* name : {"page00000002.html", "page00000000.html", "pic.png", "page00000005.html"}) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(fs::is_symlink(html / name));
      ASSERT_TRUE(after.count(std::string("html/") + name));
      EXPECT_EQ(after.at(std::string("html/") + name).links, 1u);
    }
    auto outside_after = identities(outside);
    EXPECT_NE(outside_after.at("second.html").inode, after.at("html/page00000005.html").inode);
    for (const auto& [name, identity] : outside_before) {
      // Its count of names drops, which changes its status time alone.
      EXPECT_EQ(outside_after.at(name).inode, identity.inode) << name;
      EXPECT_EQ(outside_after.at(name).modified, identity.modified) << name << " was written through";
      EXPECT_EQ(read_bytes(outside / name), site.at("html/" + (name == "second.html" ? "page00000005.html" : name)));
    }
  }
}

// Killed while a recompile rewrites every other page: each file is the old
// one or the new one, whole, and a file whose bytes stay was not touched.
TEST_F(Recompile, AKilledRecompileLeavesWholeFilesAndUnchangedOnesUntouched) {
  constexpr int k_pages = 3000;
  auto document = [](bool edited) {
    std::string text;
    for (int n = 1; n <= k_pages; ++n) {
      text += (edited && n % 2 == 0 ? "EDITED " : "page ") + std::to_string(n) + "\n\n";
    }
    return text;
  };
  // Large pages, so that writing one takes a while.
  const std::string page_template = std::string(16000, '.') + "<!--yqtb_page_text-->\n";
  fs::path fresh = place_book(m_dir / "new", document(true));
  write_bytes(fresh / "template_page.html", page_template);
  ASSERT_EQ(compile(fresh, 0).status, 0);
  auto new_site = snapshot(fresh / "output");
  for (int probe : {400, 2400}) {
    SCOPED_TRACE("killed once page " + std::to_string(probe) + " is new");
    fs::path book = m_dir / "book";
    fs::remove_all(book);
    place_book(book, document(false));
    write_bytes(book / "template_page.html", page_template);
    ASSERT_EQ(compile(book, 0).status, 0);
    auto old_site = snapshot(book / "output");
    auto before = identities(book / "output");
    write_bytes(book / "book.yqtb", document(true));
    char name[32];
    std::snprintf(name, sizeof name, "page%08d.html", probe);
    fs::path probe_file = book / "output" / "html" / name;
    ASSERT_TRUE(n_hostile::kill_when({YQTBC, (book / "book.yqtb").string()},
                                     [&] { return read_bytes(probe_file).find("EDITED") != std::string::npos; }))
        << "the compile ended before it could be killed";
    auto after = identities(book / "output");
    for (const auto& [file, bytes] : snapshot(book / "output")) {
      if (bytes == "/" || fs::path(file).filename().string().rfind(".yqtb-", 0) == 0) continue;
      EXPECT_TRUE(bytes == old_site.at(file) || bytes == new_site.at(file)) << file << " is not whole";
      if (old_site.at(file) == new_site.at(file)) {
        EXPECT_TRUE(after.at(file) == before.at(file)) << file << " was rewritten";
      }
    }
  }
}

}  // namespace
