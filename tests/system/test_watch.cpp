// The watch, both realisations, on real files: what a change is, and what is
// none.
#include <gtest/gtest.h>

// <chrono> holds a character CP932 lacks: this suite sleeps with the system's call.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "system/watch.h"

namespace {

namespace fs = std::filesystem;
using n_system::t_watch;

// Timestamps are coarse: a change must not fall into the tick of the one before.
void next_tick() {
#ifdef _WIN32
  Sleep(20);
#else
  usleep(20000);
#endif
}

double now_ms() {
#ifdef _WIN32
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
#else
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
#endif
}

struct t_watch_owner {
  explicit t_watch_owner(t_watch* w) : watch(w) {}
  ~t_watch_owner() { n_system::destroy_watch(watch); }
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
  t_watch* make() { return GetParam() ? n_system::make_polling_watch() : n_system::make_watch(); }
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

// A wait ends with a change at once, and only with a change of a watched
// file: events of other files in the watched folder do not cut it short, so
// that its 0 means that much quiet.
TEST_P(Watch, WaitEndsAtAChangeAndOnlyAtAChange) {
  t_temp_folder folder;
  prepare(folder);
  t_watch_owner owner(make());
  ASSERT_NE(owner.watch, nullptr);
  watch_files(*owner.watch, folder, {"book.yqtb", "later/p.png"});
  next_tick();
  folder.write("other.txt", "beside the book");
  double start = now_ms();
  EXPECT_EQ(owner.watch->wait(300), 0);
  EXPECT_GE(now_ms() - start, 250.0) << "the wait ended before its time";
  if (GetParam()) return;  // the polling watch looks at the end of its pause
  folder.write("book.yqtb", "changed\n");
  start = now_ms();
  EXPECT_EQ(owner.watch->wait(20000), 1);
  EXPECT_LT(now_ms() - start, 10000.0) << "a change waited for the end of the wait";
  // A file whose folder comes back is reported at once as well.
  ASSERT_TRUE(fs::create_directory(folder.path() + "/later"));
  folder.write("later/p.png", "picture");
  EXPECT_EQ(changes_within_a_second(*owner.watch), 1);
  folder.write("later/p.png", "another picture");
  start = now_ms();
  EXPECT_EQ(owner.watch->wait(20000), 1);
  EXPECT_LT(now_ms() - start, 10000.0) << "a change waited for the end of the wait";
}

INSTANTIATE_TEST_SUITE_P(Both, Watch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Polling" : "Notified");
                         });

// ---------------------------------------------------------------------------
// The settle: a watch that plays a script, so that what wait_for_burst asks
// and when it ends are seen exactly.

struct t_scripted_wait {
  int result;                                           // what the wait gives
  std::function<void(const t_temp_folder&)> meanwhile;  // what happens during it
};

class t_scripted_watch : public t_watch {
 public:
  t_scripted_watch(const t_temp_folder& folder, std::vector<t_scripted_wait> script, volatile std::sig_atomic_t& stop)
      : m_folder(folder), m_script(std::move(script)), m_stop(stop) {}
  void watch(const l_names&) override {}
  int wait(std::int32_t timeout_ms) override {
    asked.push_back(timeout_ms);
    if (asked.size() > m_script.size()) {
      ADD_FAILURE() << "waited more often than the script says";
      m_stop = 1;
      return 0;
    }
    const t_scripted_wait& step = m_script[asked.size() - 1];
    if (step.meanwhile) step.meanwhile(m_folder);
    return step.result;
  }
  std::vector<std::int32_t> asked;  // the timeouts of the waits, in order

 private:
  const t_temp_folder& m_folder;
  std::vector<t_scripted_wait> m_script;
  volatile std::sig_atomic_t& m_stop;
};

const n_system::t_settle k_test_settle = {30, 200, 250};

void remove_book(const t_temp_folder& f) { fs::remove(f.path() + "/book.yqtb"); }
void write_book(const t_temp_folder& f) { f.write("book.yqtb", "back\n"); }

struct t_settle_case {
  const char* name;
  std::vector<t_scripted_wait> script;
  bool burst;                        // wait_for_burst settled (not stopped)
  std::vector<std::int32_t> asked;   // the timeouts it used
};

// Set in a script's step: a stop by Ctrl-C during that wait.
volatile std::sig_atomic_t g_script_stop = 0;
void stop_now(const t_temp_folder&) { g_script_stop = 1; }

TEST(Settle, OneBurstEndsAtTheFirstQuietWithTheDocumentInPlace) {
  const t_settle_case cases[] = {
      {"one save", {{1, {}}, {0, {}}}, true, {250, 30}},
      {"quiet before the save", {{0, {}}, {0, {}}, {1, {}}, {0, {}}}, true, {250, 250, 250, 30}},
      {"a burst of saves is one", {{1, {}}, {1, {}}, {1, {}}, {0, {}}}, true, {250, 30, 30, 30}},
      {"document away, then back", {{1, remove_book}, {1, write_book}, {0, {}}}, true, {250, 200, 30}},
      {"document away for good", {{1, remove_book}, {1, {}}, {0, {}}}, true, {250, 200, 200}},
      {"a signal is no quiet", {{1, {}}, {-1, {}}, {0, {}}}, true, {250, 30, 30}},
      {"stopped while waiting", {{0, stop_now}}, false, {250}},
      {"stopped in the burst", {{1, {}}, {1, stop_now}}, false, {250, 30}},
      {"stopped in the quiet", {{1, {}}, {0, stop_now}}, false, {250, 30}},
  };
  for (const t_settle_case& c : cases) {
    SCOPED_TRACE(c.name);
    t_temp_folder folder;
    folder.write("book.yqtb", "text\n");
    g_script_stop = 0;
    t_scripted_watch watch(folder, c.script, g_script_stop);
    EXPECT_EQ(n_system::wait_for_burst(watch, folder.at("book.yqtb").c_str(), g_script_stop, k_test_settle) ==
                  n_system::e_burst::settled,
              c.burst);
    EXPECT_EQ(watch.asked, c.asked);
  }
}

}  // namespace
