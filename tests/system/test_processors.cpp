// The processors the process may use: its affinity, set in a child, and the
// CPU quota of its cgroup, read from a fixture of /proc and /sys texts.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"
#include "system/processors.h"

namespace {

namespace fs = std::filesystem;

#ifdef __linux__

// The first count processors of the test's own affinity, in a child; the
// child's exit status is usable_processors() there. -1 when the affinity
// holds fewer.
int usable_in_child_with(int count) {
  cpu_set_t own;
  CPU_ZERO(&own);
  if (sched_getaffinity(0, sizeof own, &own) != 0 || CPU_COUNT(&own) < count) return -1;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &own)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  pid_t child = fork();
  if (child == 0) {
    if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) _exit(255);
    std::uint32_t usable = n_system::usable_processors();
    _exit(usable > 200 ? 200 : static_cast<int>(usable));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status);
}

TEST(Processors, FollowTheAffinity) {
  EXPECT_EQ(usable_in_child_with(1), 1);
  int two = usable_in_child_with(2);
  if (two != -1) {
    // A quota of one processor may hold it to 1.
    EXPECT_GE(two, 1);
    EXPECT_LE(two, 2);
  }
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  EXPECT_GE(n_system::usable_processors(), 1u);
  EXPECT_LE(n_system::usable_processors(), static_cast<std::uint32_t>(CPU_COUNT(&own)));
}

#endif

#ifndef _WIN32

const char k_unified[] = "29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
const char k_v1_cpu[] = "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n";
const char k_others[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n";

struct t_quota_case {
  const char* name;
  std::string mountinfo;
  const char* membership;
  std::vector<std::pair<const char*, const char*>> files;  // below the fixture's root
  std::uint32_t processors;
};

TEST(Processors, CgroupQuotaFromItsFiles) {
  const t_quota_case cases[] = {
      {"v2: a quota and a half",
       std::string(k_others) + k_unified,
       "0::/user.slice/app.scope\n",
       {{"sys/fs/cgroup/user.slice/app.scope/cpu.max", "150000 100000\n"}},
       2},
      {"v2: no limit", k_unified, "0::/app\n", {{"sys/fs/cgroup/app/cpu.max", "max 100000\n"}}, 0},
      {"v2: the limit of a parent",
       k_unified,
       "0::/a/b/c\n",
       {{"sys/fs/cgroup/a/b/c/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/a/cpu.max", "100000 100000\n"}},
       1},
      {"v2: the smallest on the way up",
       k_unified,
       "0::/a/b\n",
       {{"sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "200000 50000\n"}},
       3},
      {"v2: the process's own cgroup at the mount's root (a namespace)",
       k_unified,
       "0::/\n",
       {{"sys/fs/cgroup/cpu.max", "250000 100000\n"}},
       3},
      {"v2: no cpu.max", k_unified, "0::/app\n", {{"sys/fs/cgroup/app/cgroup.procs", "1\n"}}, 0},
      {"v2: no number", k_unified, "0::/app\n", {{"sys/fs/cgroup/app/cpu.max", "lots 100000\n"}}, 0},
      {"v2: no period", k_unified, "0::/app\n", {{"sys/fs/cgroup/app/cpu.max", "100000 0\n"}}, 0},
      {"v1: cpu and cpuacct together",
       std::string(k_others) + k_v1_cpu,
       "5:memory:/x\n4:cpu,cpuacct:/job\n0::/\n",
       {{"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "50000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       1},
      {"v1: no limit",
       k_v1_cpu,
       "4:cpu,cpuacct:/job\n",
       {{"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1: a container's own cgroup mounted as the root",
       "40 36 0:33 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
       "3:cpu:/docker/abc\n",
       {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n"}, {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       4},
      {"v1: the process outside what is mounted",
       "40 36 0:33 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
       "3:cpu:/docker/abcdef\n",
       {{"sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"}, {"sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1: cpuacct alone is no quota",
       k_others,
       "2:cpuacct:/job\n",
       {{"sys/fs/cgroup/cpuacct/job/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpuacct/job/cpu.cfs_period_us", "100000\n"}},
       0},
      {"both: the smaller counts",
       std::string(k_v1_cpu) + k_unified,
       "4:cpu,cpuacct:/job\n0::/job\n",
       {{"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/job/cpu.max", "200000 100000\n"}},
       2},
      {"a mount point with a space",
       "29 23 0:26 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n",
       "0::/app\n",
       {{"sys/fs/my cgroup/app/cpu.max", "100000 100000\n"}},
       1},
      {"no cgroup mounted", k_others, "0::/app\n", {{"sys/fs/cgroup/app/cpu.max", "100000 100000\n"}}, 0},
      {"empty texts", "", "", {}, 0},
  };
  for (const t_quota_case& c : cases) {
    SCOPED_TRACE(c.name);
    t_temp_folder folder{"yqtb-cgroup"};
    for (const auto& [name, text] : c.files) {
      fs::create_directories(fs::path(folder.path()) / fs::path(name).parent_path());
      folder.write(name, text);
    }
    EXPECT_EQ(n_system::cgroup_processors(c.mountinfo.c_str(), c.membership, folder.path().c_str()), c.processors);
  }
}

#endif

}  // namespace
