// Notice of changes to a set of files: written, created, removed, renamed
// onto or away, or their metadata changed. Files are watched through their
// folders, so a file saved by renaming a new one over it, or missing for a
// while, stays watched.
#pragma once

#include <csignal>
#include <cstdint>

#include "frame/list.h"
#include "frame/tstring.h"

namespace n_system {

class t_watch {
 public:
  using l_names = n_frame::t_list1<n_character::t_string, n_memory::t_allocator>;

  virtual ~t_watch() = default;

  // Watches exactly these files (CP932 path texts, absolute); replaces the
  // previous set without missing a change of a file that is in both.
  virtual void watch(const l_names& files) = 0;
  // Waits at most timeout_ms milliseconds (negative: no limit): 1 as soon as
  // a watched file changed (the changes seen so far are consumed), 0 when
  // none did for the whole time, -1 when a signal interrupted the wait.
  virtual int wait(std::int32_t timeout_ms) = 0;
};

// How a burst of changes is waited out.
struct t_settle {
  std::int32_t quiet_ms;      // no change for this long, the document in place: the burst is over
  std::int32_t missing_ms;    // the same while the document is missing
  std::int32_t stop_look_ms;  // longest wait between two looks at the stop flag
};
// An editor's save (temporary, rename, metadata) comes within milliseconds;
// a document missing for a moment is being replaced.
constexpr t_settle k_settle = {30, 200, 250};

// Waits for a change of the watched files, then for the end of its burst:
// settle.quiet_ms without a further change once the document (CP932 path
// text) is in place, settle.missing_ms while it is missing; stopped when stop
// became non-zero first.
enum class e_burst { settled, stopped };
e_burst wait_for_burst(t_watch& watch, const char* document, const volatile std::sig_atomic_t& stop,
                    const t_settle& settle = k_settle);

// The system's notifications where they can be had, otherwise a watch that
// compares the files' metadata at each wait. Null when no memory.
t_watch* make_watch();
// The watch that compares metadata, whatever the system offers.
t_watch* make_polling_watch();
void destroy_watch(t_watch* watch);

}  // namespace n_system
