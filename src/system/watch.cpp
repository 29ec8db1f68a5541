// wait_for_burst: a change of the watched files and the quiet that ends its burst.
#include "system/watch.h"

#include "files/codepage.h"
#include "system/polling_watch.h"

namespace n_system {

namespace {

bool in_place(const char* document) {
  n_character::t_string os;
  if (!document || n_files::to_os_path_failed(os, document)) return false;
  t_look look;
  take_look(look, os.chars());
  return look.exists;
}

}  // namespace

e_burst wait_for_burst(t_watch& watch, const char* document, const volatile std::sig_atomic_t& stop,
                       const t_settle& settle) {
  for (;;) {
    if (stop) return e_burst::stopped;
    if (watch.wait(settle.stop_look_ms) > 0) break;
  }
  for (;;) {
    if (stop) return e_burst::stopped;
    std::int32_t quiet = in_place(document) ? settle.quiet_ms : settle.missing_ms;
    if (watch.wait(quiet) == 0) return stop ? e_burst::stopped : e_burst::settled;
  }
}

}  // namespace n_system
