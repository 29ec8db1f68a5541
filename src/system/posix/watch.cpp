// The watch on Linux: inotify on the folders of the watched files; files
// whose folder cannot be watched (missing, or no watch left) are compared by
// their metadata at each wait.
#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "files/codepage.h"
#include "frame/allocator.h"
#include "system/polling_watch.h"

namespace n_system {

void take_look(t_look& look, const char* os_path) {
  struct stat st;
  look.exists = os_path && ::stat(os_path, &st) == 0;
  if (!look.exists) st = {};
  const std::uint64_t fields[] = {static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino),
                                  static_cast<std::uint64_t>(st.st_size),
                                  static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                                  static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                                  static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
  for (unsigned i = 0; i < sizeof fields / sizeof fields[0]; ++i) look.fields[i] = fields[i];
}

namespace {

std::int64_t now_ms() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Milliseconds until deadline (a now_ms time), 0 once it has passed.
std::int32_t left_until(std::int64_t deadline) {
  std::int64_t left = deadline - now_ms();
  return left > 0 ? static_cast<std::int32_t>(left) : 0;
}

using n_character::t_string;
using n_character::text_same;
using l_stamps = t_polling_watch::l_stamps;

// One watched file in a watched folder.
struct l_entry {
  int folder = -1;  // the folder's watch descriptor
  t_string name;    // the file's name in the folder (OS form)
};

using l_entries = n_frame::t_list1<l_entry, n_memory::t_allocator>;

constexpr std::uint32_t k_folder_events = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                          IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                          IN_ONLYDIR;

class t_inotify_watch : public t_watch {
 public:
  explicit t_inotify_watch(int descriptor) : m_descriptor(descriptor) {}
  ~t_inotify_watch() override { ::close(m_descriptor); }

  void watch(const l_names& files) override {
    m_files.clear().mark_handled();
    for (auto* file = files.head(); file; file = file->next) m_files.push_back(file->value);
    arm_recovered();
  }

  int wait(std::int32_t timeout_ms) override {
    bool changed = false;
    // Folders that went away or could not be watched are tried again.
    if (m_rearm) changed = arm_recovered();
    std::int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
      // Events of other files in the watched folders end a pause, not the
      // wait; the pause is also the one between two looks at the polled files.
      std::int32_t pause = timeout_ms < 0 ? -1 : left_until(deadline);
      if (!m_polled.empty() && (pause < 0 || pause > t_polling_watch::k_pause)) pause = t_polling_watch::k_pause;
      if (changed) pause = 0;
      if (read_events(pause, changed) < 0) return -1;
      if (m_polled.changed()) changed = true;
      if (changed) return 1;
      if (timeout_ms >= 0 && left_until(deadline) == 0) return 0;
    }
  }

 private:
  // Watches the folders of m_files; files whose folder cannot be watched are
  // polled. True when a file went from polled to notified (it may have
  // changed in between).
  bool arm_recovered() {
    l_entries fresh;
    l_stamps polled;
    bool recovered = false;
    bool rearm = false;
    for (auto* file = m_files.head(); file; file = file->next) {
      t_string os;
      if (!file->value.chars() || n_files::to_os_path_failed(os, file->value.chars())) continue;
      char* path = os.chars();
      char* slash = nullptr;
      for (char* at = path; *at; ++at) {
        if (*at == '/') slash = at;
      }
      if (!slash) continue;
      l_entry entry;
      entry.name.assign(slash + 1);
      *slash = 0;
      int folder = ::inotify_add_watch(m_descriptor, slash == path ? "/" : path, k_folder_events);
      *slash = '/';
      if (folder < 0) {
        m_polled.add(polled, path);
        rearm = true;
        continue;
      }
      if (m_polled.holds(path)) recovered = true;
      entry.folder = folder;
      fresh.push_back(entry);
    }
    // Folders no longer needed stop being watched only now, so that a folder
    // in both sets is never unwatched in between.
    for (auto* old = m_entries.head(); old; old = old->next) {
      if (old->value.folder >= 0 && !holds_folder(fresh, old->value.folder) &&
          !removed_before(old, old->value.folder)) {
        ::inotify_rm_watch(m_descriptor, old->value.folder);
      }
    }
    m_entries.clear().mark_handled();
    for (auto* entry = fresh.head(); entry; entry = entry->next) m_entries.push_back(entry->value);
    m_polled.swap_in(polled);
    m_rearm = rearm;
    return recovered;
  }

  static bool holds_folder(const l_entries& entries, int folder) {
    for (auto* entry = entries.head(); entry; entry = entry->next) {
      if (entry->value.folder == folder) return true;
    }
    return false;
  }

  // True when an earlier entry of the old list had the same folder (it has
  // been handled there).
  bool removed_before(const l_entries::l_node* node, int folder) const {
    for (auto* entry = m_entries.head(); entry && entry != node; entry = entry->next) {
      if (entry->value.folder == folder) return true;
    }
    return false;
  }

  bool watched(int folder, const char* name) const {
    for (auto* entry = m_entries.head(); entry; entry = entry->next) {
      if (entry->value.folder == folder && text_same(entry->value.name.chars(), name)) return true;
    }
    return false;
  }

  // Waits up to timeout_ms for events and reads all that are there; -1 when
  // a signal cut the wait short.
  int read_events(std::int32_t timeout_ms, bool& changed) {
    struct pollfd ready = {m_descriptor, POLLIN, 0};
    int got = ::poll(&ready, 1, timeout_ms);
    if (got < 0) return errno == EINTR ? -1 : 0;
    alignas(struct inotify_event) char block[16384];
    for (;;) {
      ssize_t n = ::read(m_descriptor, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (char* at = block; at < block + n;) {
        const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(at);
        at += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
          changed = true;
        } else if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          // The folder itself went: its files are gone from where they were.
          if (holds_folder(m_entries, event->wd)) {
            changed = true;
            m_rearm = true;
          }
        } else if (event->len > 0 && watched(event->wd, event->name)) {
          changed = true;
        }
      }
    }
    return 0;
  }

  int m_descriptor;
  t_watch::l_names m_files;
  l_entries m_entries;
  t_polling_watch m_polled;
  bool m_rearm = false;
};

template <class T, class... Args>
t_watch* make(Args... args) {
  void* block = n_memory::t_allocator::allocate(sizeof(T));
  return block ? ::new (block) T(args...) : nullptr;
}

}  // namespace

t_watch* make_watch() {
  int descriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (descriptor < 0) return make<t_polling_watch>();
  t_watch* watch = make<t_inotify_watch>(descriptor);
  if (!watch) ::close(descriptor);
  return watch;
}

t_watch* make_polling_watch() { return make<t_polling_watch>(); }

void destroy_watch(t_watch* watch) {
  if (!watch) return;
  watch->~t_watch();
  n_memory::t_allocator::release(watch);
}

}  // namespace n_system
