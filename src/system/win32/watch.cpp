// The watch on Windows: ReadDirectoryChangesW on the folders of the watched
// files; files whose folder cannot be watched (missing, or more folders than
// one wait can take) are compared by their metadata at each wait.
#include <windows.h>

#include <new>

#include "files/codepage.h"
#include "frame/allocator.h"
#include "frame/win32/wide.h"
#include "system/polling_watch.h"

namespace n_system {

void take_look(t_look& look, const char* os_path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  n_frame::t_wide name;
  look.exists = os_path && !name.assign_utf8_failed(os_path) && GetFileAttributesExW(name.chars(), GetFileExInfoStandard, &data);
  if (!look.exists) data = {};
  look.fields[0] = data.dwFileAttributes;
  look.fields[1] = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  look.fields[2] = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

namespace {

using n_character::t_string;
using l_stamps = t_polling_watch::l_stamps;

constexpr DWORD k_folder_changes = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                   FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                   FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
constexpr DWORD k_change_room = 16384;
// Quiet after a notice within which further notices belong to the same change.
constexpr DWORD k_drain_ms = 20;

// Milliseconds since its start, from the performance counter (the tick count
// moves in steps of about 16 ms).
class t_clock {
 public:
  t_clock() {
    QueryPerformanceFrequency(&m_frequency);
    QueryPerformanceCounter(&m_start);
  }
  // Milliseconds left of a span of ms from the start, 0 once it has passed.
  DWORD left(std::int32_t ms) const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    LONGLONG passed = (now.QuadPart - m_start.QuadPart) * 1000 / m_frequency.QuadPart;
    return passed < ms ? static_cast<DWORD>(ms - passed) : 0;
  }

 private:
  LARGE_INTEGER m_frequency;
  LARGE_INTEGER m_start;
};

// One watched folder with its read of changes under way.
struct l_folder {
  n_frame::t_wide path;
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped = {};
  alignas(DWORD) unsigned char changes[k_change_room];
  bool reading = false;
  bool dead = false;  // its reads ended: it is opened anew at the next arm

  ~l_folder() {
    if (handle != INVALID_HANDLE_VALUE) {
      CancelIo(handle);
      if (reading) {
        DWORD ignored = 0;
        GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
      }
      CloseHandle(handle);
    }
    if (event) CloseHandle(event);
  }

  // Opens the folder and asks for its first changes; true on failure.
  bool open_failed() {
    handle = CreateFileW(path.chars(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return handle == INVALID_HANDLE_VALUE || !event || read_failed();
  }

  // Asks for the next changes; true when the folder can no longer be read.
  bool read_failed() {
    overlapped = {};
    overlapped.hEvent = event;
    ResetEvent(event);
    reading = ReadDirectoryChangesW(handle, changes, sizeof changes, FALSE, k_folder_changes, nullptr, &overlapped,
                                    nullptr) != 0;
    return !reading;
  }
};

// One watched file: its folder and its name there (UTF-16, allocated).
struct l_entry {
  l_folder* folder;
  wchar_t* name;
  std::int32_t length;
};

using l_entries = n_frame::t_list1<l_entry, n_memory::t_allocator>;

bool same_name(const wchar_t* a, std::int32_t a_length, const wchar_t* b, std::int32_t b_length) {
  // Names on Windows are compared without regard to case.
  return CompareStringOrdinal(a, a_length, b, b_length, TRUE) == CSTR_EQUAL;
}

void release_names(l_entries& entries) {
  for (auto* entry = entries.head(); entry; entry = entry->next) n_memory::t_allocator::release(entry->value.name);
  entries.clear().mark_handled();
}

class t_directory_watch : public t_watch {
 public:
  ~t_directory_watch() override {
    release_names(m_entries);
    for (std::uint32_t i = 0; i < m_folder_count; ++i) destroy(m_folders[i]);
  }

  void watch(const l_names& files) override {
    m_files.clear().mark_handled();
    for (auto* file = files.head(); file; file = file->next) m_files.push_back(file->value);
    arm_recovered();
  }

  int wait(std::int32_t timeout_ms) override {
    bool changed = false;
    // Folders that went away or could not be watched are tried again.
    if (m_rearm) changed = arm_recovered();
    t_clock clock;
    for (;;) {
      HANDLE events[MAXIMUM_WAIT_OBJECTS];
      DWORD count = 0;
      for (std::uint32_t i = 0; i < m_folder_count; ++i) {
        if (!m_folders[i]->dead) events[count++] = m_folders[i]->event;
      }
      // Changes of other files in the watched folders end a pause, not the
      // wait; the pause is also the one between two looks at the polled files.
      DWORD pause = timeout_ms < 0 ? INFINITE : clock.left(timeout_ms);
      if ((count == 0 || !m_polled.empty()) && (pause == INFINITE || pause > t_polling_watch::k_pause)) {
        pause = t_polling_watch::k_pause;
      }
      if (changed) pause = 0;
      if (count > 0) {
        if (WaitForMultipleObjects(count, events, FALSE, pause) != WAIT_TIMEOUT) changed = took_watched_change() || changed;
        // One write comes as several notices a moment apart (its size, then
        // its time at the close): they are one change.
        while (changed && WaitForMultipleObjects(count, events, FALSE, k_drain_ms) != WAIT_TIMEOUT) took_watched_change();
      } else if (pause > 0) {
        Sleep(pause);
      }
      if (m_polled.changed()) changed = true;
      if (changed) return 1;
      if (timeout_ms >= 0 && clock.left(timeout_ms) == 0) return 0;
    }
  }

 private:
  // Watches the folders of m_files; files whose folder cannot be watched are
  // polled. A folder in both sets keeps its handle and the changes it has
  // gathered. True when a file went from polled to notified (it may have
  // changed in between).
  bool arm_recovered() {
    l_entries fresh;
    l_stamps polled;
    bool used[MAXIMUM_WAIT_OBJECTS] = {};
    bool recovered = false;
    bool rearm = false;
    for (auto* file = m_files.head(); file; file = file->next) {
      t_string os;
      n_frame::t_wide path;
      if (!file->value.chars() || n_files::to_os_path_failed(os, file->value.chars()) || path.assign_utf8_failed(os.chars())) continue;
      std::uint32_t length = path.length();
      std::uint32_t cut = length;
      while (cut > 0 && path.chars()[cut - 1] != L'\\') --cut;
      if (cut == 0 || cut == length) continue;
      l_entry entry = {nullptr, nullptr, static_cast<std::int32_t>(length - cut)};
      entry.name = static_cast<wchar_t*>(n_memory::t_allocator::allocate((length - cut + 1) * sizeof(wchar_t)));
      if (!entry.name) continue;
      n_memory::memory_copy(entry.name, path.chars() + cut, (length - cut) * sizeof(wchar_t));
      path.buffer()[cut] = 0;  // the folder, with its separator
      std::uint32_t index = folder(path.chars());
      if (index == k_none) {
        n_memory::t_allocator::release(entry.name);
        m_polled.add(polled, os.chars());
        rearm = true;
        continue;
      }
      used[index] = true;
      entry.folder = m_folders[index];
      auto* tail = fresh.tail();
      fresh.push_back(entry);
      if (fresh.tail() == tail) {
        n_memory::t_allocator::release(entry.name);
        m_polled.add(polled, os.chars());
        continue;
      }
      if (m_polled.holds(os.chars())) recovered = true;
    }
    // Folders no longer needed go only now, so that a folder in both sets is
    // never unwatched in between.
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < m_folder_count; ++i) {
      if (used[i]) m_folders[kept++] = m_folders[i];
      else destroy(m_folders[i]);
    }
    m_folder_count = kept;
    release_names(m_entries);
    for (auto* entry = fresh.head(); entry; entry = entry->next) m_entries.push_back(entry->value);
    fresh.clear().mark_handled();
    m_polled.swap_in(polled);
    m_rearm = rearm;
    return recovered;
  }

  static constexpr std::uint32_t k_none = UINT32_MAX;

  // The index of the watched folder of path, opened when it is new; k_none
  // when it cannot be.
  std::uint32_t folder(const wchar_t* path) {
    for (std::uint32_t i = 0; i < m_folder_count; ++i) {
      if (!m_folders[i]->dead && same_name(m_folders[i]->path.chars(), -1, path, -1)) return i;
    }
    if (m_folder_count == MAXIMUM_WAIT_OBJECTS) return k_none;
    void* block = n_memory::t_allocator::allocate(sizeof(l_folder));
    if (!block) return k_none;
    l_folder* fresh = ::new (block) l_folder();
    if (fresh->path.append_failed(path) || fresh->open_failed()) {
      destroy(fresh);
      return k_none;
    }
    m_folders[m_folder_count] = fresh;
    return m_folder_count++;
  }

  static void destroy(l_folder* folder) {
    folder->~l_folder();
    n_memory::t_allocator::release(folder);
  }

  bool watched(const l_folder* folder, const wchar_t* name, std::int32_t length) const {
    for (auto* entry = m_entries.head(); entry; entry = entry->next) {
      if (entry->value.folder == folder && same_name(entry->value.name, entry->value.length, name, length)) return true;
    }
    return false;
  }

  // Reads the changes of every folder whose read has ended; true when one
  // touched a watched file, or when changes were lost or a folder went.
  bool took_watched_change() {
    bool changed = false;
    for (std::uint32_t i = 0; i < m_folder_count; ++i) {
      l_folder* folder = m_folders[i];
      if (folder->dead || WaitForSingleObject(folder->event, 0) != WAIT_OBJECT_0) continue;
      DWORD bytes = 0;
      bool done = GetOverlappedResult(folder->handle, &folder->overlapped, &bytes, FALSE) != 0;
      folder->reading = false;
      if (!done || bytes == 0) {
        // The folder went away, or more changed than the buffer holds.
        changed = true;
      } else {
        changed = walk_finds_watched(folder, bytes) || changed;
      }
      if (!done || folder->read_failed()) {
        changed = true;
        folder->dead = true;
        m_rearm = true;
      }
    }
    return changed;
  }

  // Whether one of the bytes of changes names a watched file.
  bool walk_finds_watched(const l_folder* folder, DWORD bytes) const {
    bool changed = false;
    const unsigned char* at = folder->changes;
    for (;;) {
      auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
      std::int32_t length = static_cast<std::int32_t>(change->FileNameLength / sizeof(wchar_t));
      if (watched(folder, change->FileName, length)) changed = true;
      if (change->NextEntryOffset == 0 || at + change->NextEntryOffset >= folder->changes + bytes) break;
      at += change->NextEntryOffset;
    }
    return changed;
  }

  t_watch::l_names m_files;
  l_folder* m_folders[MAXIMUM_WAIT_OBJECTS] = {};
  std::uint32_t m_folder_count = 0;
  l_entries m_entries;
  t_polling_watch m_polled;
  bool m_rearm = false;
};

template <class T>
t_watch* make() {
  void* block = n_memory::t_allocator::allocate(sizeof(T));
  return block ? ::new (block) T() : nullptr;
}

}  // namespace

t_watch* make_watch() { return make<t_directory_watch>(); }

t_watch* make_polling_watch() { return make<t_polling_watch>(); }

void destroy_watch(t_watch* watch) {
  if (!watch) return;
  watch->~t_watch();
  n_memory::t_allocator::release(watch);
}

}  // namespace n_system
