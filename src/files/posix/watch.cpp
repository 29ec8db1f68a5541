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
#include "files/watch.h"
#include "frame/allocator.h"

namespace n_files {

namespace {

using n_character::t_string;
using n_character::text_same;

// What a file looked like: a change of any field is a change of the file.
struct l_stamp {
  t_string os_path;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};

  void take() {
    struct stat st;
    exists = os_path.chars() && ::stat(os_path.chars(), &st) == 0;
    if (!exists) st = {};
    device = st.st_dev;
    inode = st.st_ino;
    size = st.st_size;
    modified = st.st_mtim;
    changed = st.st_ctim;
  }
  bool same_as(const l_stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

using l_stamps = n_frame::t_list1<l_stamp, n_memory::t_allocator>;

// Sleeps up to ms; false when a signal cut the sleep short.
bool sleep_for(std::int32_t ms) {
  struct timespec span = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  return ::nanosleep(&span, nullptr) == 0;
}

class t_polling_watch : public t_watch {
 public:
  static constexpr std::int32_t k_pause = 250;  // between looks when waiting without limit

  void watch(const l_names& files) override {
    l_stamps fresh;
    for (auto* file = files.head(); file; file = file->next) {
      t_string os;
      if (!file->value.chars() || to_os_path(os, file->value.chars())) continue;
      add(fresh, os.chars());
    }
    swap_in(fresh);
  }

  // Adds a file by its OS path, keeping what an earlier set saw of it, so
  // that a change since then is still found.
  void add(l_stamps& fresh, const char* os_path) {
    l_stamp stamp;
    stamp.os_path.assign(os_path);
    const l_stamp* earlier = find(os_path);
    if (earlier) stamp = *earlier;
    else stamp.take();
    fresh.push_back(stamp);
  }

  void swap_in(l_stamps& fresh) {
    m_stamps.clear().mark_handled();
    for (auto* stamp = fresh.head(); stamp; stamp = stamp->next) m_stamps.push_back(stamp->value);
  }

  bool holds(const char* os_path) const { return find(os_path) != nullptr; }

  // True when a file differs from its stamp; every stamp is brought up to date.
  bool changed() {
    bool any = false;
    for (auto* node = m_stamps.head(); node; node = node->next) {
      l_stamp now;
      now.os_path = node->value.os_path;
      now.take();
      if (!now.same_as(node->value)) {
        any = true;
        node->value = now;
      }
    }
    return any;
  }

  int wait(std::int32_t timeout_ms) override {
    for (;;) {
      std::int32_t pause = timeout_ms < 0 ? k_pause : timeout_ms;
      if (pause > 0 && !sleep_for(pause)) return -1;
      if (changed()) return 1;
      if (timeout_ms >= 0) return 0;
    }
  }

 private:
  const l_stamp* find(const char* os_path) const {
    for (auto* node = m_stamps.head(); node; node = node->next) {
      if (text_same(node->value.os_path.chars(), os_path)) return &node->value;
    }
    return nullptr;
  }

  l_stamps m_stamps;
};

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
    arm();
  }

  int wait(std::int32_t timeout_ms) override {
    bool changed = false;
    // Folders that went away or could not be watched are tried again.
    if (m_rearm) changed = arm();
    // The descriptor's wait is also the pause between two looks at the polled files.
    if (read_events(timeout_ms, changed) < 0) return -1;
    if (m_polled.changed()) changed = true;
    return changed ? 1 : 0;
  }

 private:
  // Watches the folders of m_files; files whose folder cannot be watched are
  // polled. True when a file went from polled to notified (it may have
  // changed in between).
  bool arm() {
    l_entries fresh;
    l_stamps polled;
    bool recovered = false;
    bool rearm = false;
    for (auto* file = m_files.head(); file; file = file->next) {
      t_string os;
      if (!file->value.chars() || to_os_path(os, file->value.chars())) continue;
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

}  // namespace n_files
