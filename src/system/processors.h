// How many processors the process may use: its affinity and, on Linux, the
// CPU quota of its cgroup.
#pragma once

#include <cstdint>

namespace n_system {

// The processors of the process's affinity, fewer where the CPU quota of its
// cgroup (Linux) grants less; at least 1.
std::uint32_t usable_processors();

#ifndef _WIN32
// The processors that the CPU quotas of the process's cgroup and its parents
// grant, each quota over its period rounded up; 0 when none limits it.
// mountinfo and membership are the texts of /proc/self/mountinfo and
// /proc/self/cgroup; root is put before every mount point ("" for the
// system's own).
std::uint32_t cgroup_processors(const char* mountinfo, const char* membership, const char* root);
#endif

}  // namespace n_system
