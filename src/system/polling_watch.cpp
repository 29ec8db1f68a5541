// t_polling_watch: the looks of the watched files compared at each wait.
#include "system/polling_watch.h"

#include "files/codepage.h"
#include "system/pause.h"

namespace n_system {

namespace {

bool same_look(const t_look& a, const t_look& b) {
  if (a.exists != b.exists) return false;
  for (unsigned i = 0; i < sizeof a.fields / sizeof a.fields[0]; ++i) {
    if (a.fields[i] != b.fields[i]) return false;
  }
  return true;
}

}  // namespace

void t_polling_watch::watch(const l_names& files) {
  l_stamps fresh;
  for (auto* file = files.head(); file; file = file->next) {
    n_character::t_string os;
    if (!file->value.chars() || n_files::to_os_path_failed(os, file->value.chars())) continue;
    add(fresh, os.chars());
  }
  swap_in(fresh);
}

void t_polling_watch::add(l_stamps& fresh, const char* os_path) const {
  l_stamp stamp;
  stamp.os_path.assign(os_path);
  const l_stamp* earlier = find(os_path);
  if (earlier) stamp = *earlier;
  else take_look(stamp.look, os_path);
  fresh.push_back(stamp);
}

void t_polling_watch::swap_in(l_stamps& fresh) {
  m_stamps.clear().mark_handled();
  for (auto* stamp = fresh.head(); stamp; stamp = stamp->next) m_stamps.push_back(stamp->value);
}

bool t_polling_watch::changed() {
  bool any = false;
  for (auto* node = m_stamps.head(); node; node = node->next) {
    t_look now;
    take_look(now, node->value.os_path.chars());
    if (!same_look(now, node->value.look)) {
      any = true;
      node->value.look = now;
    }
  }
  return any;
}

int t_polling_watch::wait(std::int32_t timeout_ms) {
  for (;;) {
    std::int32_t pause = timeout_ms < 0 ? k_pause : timeout_ms;
    if (pause > 0 && pause_cut_short(pause)) return -1;
    if (changed()) return 1;
    if (timeout_ms >= 0) return 0;
  }
}

const t_polling_watch::l_stamp* t_polling_watch::find(const char* os_path) const {
  for (auto* node = m_stamps.head(); node; node = node->next) {
    if (n_character::text_same(node->value.os_path.chars(), os_path)) return &node->value;
  }
  return nullptr;
}

}  // namespace n_system
