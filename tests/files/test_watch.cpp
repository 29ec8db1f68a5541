// The watch, both realisations, on real files: what a change is, and what is
// none.
#include <gtest/gtest.h>

// <chrono> holds a character CP932 lacks: this suite sleeps with the system's call.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>

#include "files/watch.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using n_files::t_watch;

// Timestamps are coarse: a change must not fall into the tick of the one before.
void next_tick() {
#ifdef _WIN32
  Sleep(20);
#else
  usleep(20000);
#endif
}

struct t_watch_owner {
  explicit t_watch_owner(t_watch* w) : watch(w) {}
  ~t_watch_owner() { n_files::destroy_watch(watch); }
  t_watch* watch;
};

void watch_files(t_watch& watch, const t_temp_folder& folder, std::initializer_list<const char*> names) {
  t_watch::l_names files;
  for (const char* name : names) files.push_back(n_character::t_string((folder.path() + "/" + name).c_str()));
  watch.watch(files);
}

// Waits until the watch reports, at most about a second.
int changes_within_a_second(t_watch& watch) {
  for (int i = 0; i < 10; ++i) {
    int got = watch.wait(100);
    if (got != 0) return got;
  }
  return 0;
}

struct t_action {
  const char* name;
  bool change;
  std::function<void(const t_temp_folder&)> act;
};

// The watched files are book.yqtb and pictures/p.png; other.txt and the
// folder out/ are beside them.
const t_action k_actions[] = {
    {"write in place", true, [](const t_temp_folder& f) { f.write("book.yqtb", "longer text\n"); }},
    {"save by rename", true,
     [](const t_temp_folder& f) {
       f.write("book.yqtb.new", "new\n");
       fs::rename(f.path() + "/book.yqtb.new", f.path() + "/book.yqtb");
     }},
    {"removed", true, [](const t_temp_folder& f) { ASSERT_TRUE(fs::remove(f.path() + "/book.yqtb")); }},
    {"picture in a sub-folder", true, [](const t_temp_folder& f) { f.write("pictures/p.png", "another picture"); }},
    {"metadata", true,
     [](const t_temp_folder& f) {
       // Read-only: a change Windows keeps in the file's attributes as well.
       fs::permissions(f.path() + "/book.yqtb", fs::perms::owner_read);
     }},
    {"unwatched file beside", false, [](const t_temp_folder& f) { f.write("other.txt", "x"); }},
    {"file in another folder", false, [](const t_temp_folder& f) { f.write("out/book.yqtb", "x"); }},
    {"read", false,
     [](const t_temp_folder& f) {
       std::string bytes = f.read("book.yqtb");
       ASSERT_FALSE(bytes.empty());
     }},
};

void prepare(const t_temp_folder& folder) {
  ASSERT_TRUE(fs::create_directory(folder.path() + "/pictures"));
  ASSERT_TRUE(fs::create_directory(folder.path() + "/out"));
  folder.write("book.yqtb", "text\n");
  folder.write("pictures/p.png", "picture");
  folder.write("other.txt", "other");
}

class Watch : public ::testing::TestWithParam<bool> {
 protected:
  t_watch* make() { return GetParam() ? n_files::make_polling_watch() : n_files::make_watch(); }
};

TEST_P(Watch, ChangesOfWatchedFilesAndNothingElse) {
  for (const t_action& action : k_actions) {
    SCOPED_TRACE(action.name);
    t_temp_folder folder;
    prepare(folder);
    t_watch_owner owner(make());
    ASSERT_NE(owner.watch, nullptr);
    watch_files(*owner.watch, folder, {"book.yqtb", "pictures/p.png"});
    EXPECT_EQ(owner.watch->wait(0), 0);
    next_tick();
    action.act(folder);
    if (action.change) {
      EXPECT_EQ(changes_within_a_second(*owner.watch), 1);
      EXPECT_EQ(owner.watch->wait(50), 0) << "the change is consumed";
    } else {
      EXPECT_EQ(owner.watch->wait(300), 0);
    }
  }
}

// A file missing when the set is given is reported once it appears, also
// when its folder appears only later.
TEST_P(Watch, FileThatAppearsLater) {
  t_temp_folder folder;
  t_watch_owner owner(make());
  ASSERT_NE(owner.watch, nullptr);
  watch_files(*owner.watch, folder, {"book.yqtb", "later/p.png"});
  EXPECT_EQ(owner.watch->wait(100), 0);
  folder.write("book.yqtb", "text\n");
  EXPECT_EQ(changes_within_a_second(*owner.watch), 1);
  ASSERT_TRUE(fs::create_directory(folder.path() + "/later"));
  next_tick();
  folder.write("later/p.png", "picture");
  EXPECT_EQ(changes_within_a_second(*owner.watch), 1);
}

// A new set that keeps a file keeps a change of it made in between; a file
// left out of the set is no longer watched.
TEST_P(Watch, NewSetKeepsPendingChangesOfFilesInBoth) {
  t_temp_folder folder;
  prepare(folder);
  t_watch_owner owner(make());
  ASSERT_NE(owner.watch, nullptr);
  watch_files(*owner.watch, folder, {"book.yqtb", "other.txt"});
  next_tick();
  folder.write("book.yqtb", "changed before the new set\n");
  watch_files(*owner.watch, folder, {"book.yqtb"});
  EXPECT_EQ(changes_within_a_second(*owner.watch), 1);
  folder.write("other.txt", "no longer watched");
  EXPECT_EQ(owner.watch->wait(300), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, Watch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Polling" : "Notified");
                         });

}  // namespace
