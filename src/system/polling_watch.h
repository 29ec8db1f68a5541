// The watch that compares what the watched files look like at each wait,
// shared by the platform layers; what a look holds is theirs (posix/watch.cpp,
// win32/watch.cpp).
#pragma once

#include <cstdint>

#include "frame/list.h"
#include "frame/tstring.h"
#include "system/watch.h"

namespace n_system {

// What a file looked like: a change of any field is a change of the file.
struct t_look {
  bool exists = false;
  std::uint64_t fields[8] = {};
};

// The look of the file at the OS path (platform layer).
void take_look(t_look& look, const char* os_path);

class t_polling_watch : public t_watch {
 public:
  static constexpr std::int32_t k_pause = 250;  // between looks when waiting without limit

  struct l_stamp {
    n_character::t_string os_path;
    t_look look;
  };
  using l_stamps = n_frame::t_list1<l_stamp, n_memory::t_allocator>;

  void watch(const l_names& files) override;
  int wait(std::int32_t timeout_ms) override;

  // Adds a file by its OS path to fresh, keeping what an earlier set saw of
  // it, so that a change since then is still found.
  void add(l_stamps& fresh, const char* os_path) const;
  // The stamps of fresh become the watched set.
  void swap_in(l_stamps& fresh);
  bool holds(const char* os_path) const { return find(os_path) != nullptr; }
  bool empty() const { return m_stamps.head() == nullptr; }
  // True when a file differs from its stamp; every stamp is brought up to date.
  bool changed();

 private:
  const l_stamp* find(const char* os_path) const;

  l_stamps m_stamps;
};

}  // namespace n_system
