// The page writer on real files: outcomes come back on the giving thread in
// the order the writes were given, whichever worker ends first, and a failed
// write loses no other.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/batch/page_writer.h"
#include "support/temp_folder.h"
#include "support/file_bytes.h"

namespace {

using n_app::n_batch::t_page_writer;
using e_write = n_files::t_book_folder::e_write;

struct t_recorder : t_page_writer::t_outcomes {
  void ended(t_page_writer::t_job& job) override {
    order.emplace_back(job.path.chars());
    outcomes.push_back(job.outcome);
  }
  std::vector<std::string> order;
  std::vector<e_write> outcomes;
};

// A handle of the folder at the OS path, as prepared writes hold one: the
// folder is the named output root of book, which keeps the handle.
n_files::t_book_folder::t_handle folder_handle(n_files::t_book_folder& book, const std::string& folder) {
  n_files::t_os_splitter splitter;
  n_files::t_path root;
  root.join(folder.c_str(), &splitter);
  book.set_source(root);
  book.set_output(root, true);
  n_files::t_path probe = root;
  probe.add_component("probe");
  n_files::t_book_folder::t_prepared prepared;
  EXPECT_EQ(book.prepare(probe, prepared), e_write::written);
  return prepared.folder;
}

// Fills the next job with a write of text to name in folder (a handle; none
// names no folder, and that write fails).
void give(t_page_writer& writer, t_recorder& recorder, n_files::t_book_folder::t_handle folder,
          const std::string& name, const std::string& text) {
  t_page_writer::t_job& job = writer.next(recorder);
  job.target = {};
  job.target.folder = folder;
  std::snprintf(job.target.name, sizeof job.target.name, "%s", name.c_str());
  std::snprintf(job.target.temporary, sizeof job.target.temporary, ".yqtb-test-%s", name.c_str());
  job.path.assign(name.c_str());
  job.count = static_cast<std::uint32_t>(text.size());
  ASSERT_FALSE(job.bytes.resize(job.count ? job.count : 1).failed());
  std::memcpy(job.bytes.buffer(), text.data(), text.size());
  writer.give(job);
}

TEST(PageWriter, OutcomesComeBackInTheOrderGivenAndAFailureLosesNoOtherWrite) {
  t_temp_folder folder{"yqtb-writer"};
  n_files::t_book_folder book;
  auto dir = folder_handle(book, folder.path());
  ASSERT_NE(dir, n_files::t_file::k_no_handle);
  for (std::uint32_t workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    t_page_writer writer;
    ASSERT_FALSE(writer.start_failed(workers));
    ASSERT_TRUE(writer.running());
    t_recorder recorder;
    const int writes = 500;  // many more than the jobs: next waits for the oldest
    std::vector<std::string> expected;
    for (int i = 0; i < writes; ++i) {
      std::string name = std::to_string(workers) + "-" + std::to_string(i);
      give(writer, recorder, i % 7 == 3 ? n_files::t_file::k_no_handle : dir, name, std::string(static_cast<std::size_t>(i % 50), 'a' + i % 26));
      expected.push_back(name);
      if (i == 250) {
        writer.settle(recorder);
        EXPECT_EQ(writer.outstanding(), 0u);
        EXPECT_EQ(recorder.order.size(), 251u);
      }
    }
    writer.settle(recorder);
    EXPECT_EQ(writer.outstanding(), 0u);
    ASSERT_EQ(recorder.order, expected);
    for (int i = 0; i < writes; ++i) {
      bool fails = i % 7 == 3;
      EXPECT_EQ(recorder.outcomes[i], fails ? e_write::not_opened : e_write::written) << i;
      std::string file = folder.path() + "/" + expected[i];
      EXPECT_EQ(std::filesystem::exists(file), !fails) << file;
      if (!fails) {
        EXPECT_EQ(n_test::read_bytes(file), std::string(static_cast<std::size_t>(i % 50), 'a' + i % 26)) << i;
      }
    }
    writer.stop(&recorder);
    EXPECT_FALSE(writer.running());
  }
}

// Writes still on their way when the writer ends are finished first.
TEST(PageWriter, AWriterThatEndsFinishesItsWrites) {
  t_temp_folder folder{"yqtb-writer-end"};
  n_files::t_book_folder book;
  auto dir = folder_handle(book, folder.path());
  ASSERT_NE(dir, n_files::t_file::k_no_handle);
  t_recorder recorder;
  {
    t_page_writer writer;
    ASSERT_FALSE(writer.start_failed(2));
    for (int i = 0; i < 20; ++i) give(writer, recorder, dir, "f" + std::to_string(i), "bytes");
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(n_test::read_bytes(folder.path() + "/f" + std::to_string(i)), "bytes") << i;

  t_page_writer none;
  EXPECT_TRUE(none.start_failed(0));
  EXPECT_FALSE(none.running());
  EXPECT_GE(t_page_writer::default_workers(), 1u);
  EXPECT_LE(t_page_writer::default_workers(), 4u);
}

#ifdef __linux__
// Under an affinity of one processor (taskset -c 0) the compile's thread
// writes alone: one job, no worker.
TEST(PageWriter, DefaultWorkersFollowTheAffinity) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &own)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(255);
    _exit(static_cast<int>(t_page_writer::default_workers()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}
#endif

}  // namespace
