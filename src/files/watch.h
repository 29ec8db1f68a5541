// Notice of changes to a set of files: written, created, removed, renamed
// onto or away, or their metadata changed. Files are watched through their
// folders, so a file saved by renaming a new one over it, or missing for a
// while, stays watched.
#pragma once

#include <cstdint>

#include "frame/list.h"
#include "frame/tstring.h"

namespace n_files {

class t_watch {
 public:
  using l_names = n_frame::t_list1<n_character::t_string, n_memory::t_allocator>;

  virtual ~t_watch() = default;

  // Watches exactly these files (CP932 path texts, absolute); replaces the
  // previous set without missing a change of a file that is in both.
  virtual void watch(const l_names& files) = 0;
  // Waits at most timeout_ms milliseconds (negative: no limit): 1 when a watched file changed
  // (the changes seen so far are consumed), 0 when none did, -1 when a
  // signal interrupted the wait.
  virtual int wait(std::int32_t timeout_ms) = 0;
};

// The system's notifications where they can be had, otherwise a watch that
// compares the files' metadata at each wait. Null when no memory.
t_watch* make_watch();
// The watch that compares metadata, whatever the system offers.
t_watch* make_polling_watch();
void destroy_watch(t_watch* watch);

}  // namespace n_files
