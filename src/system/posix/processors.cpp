// The processors of the process on Linux: sched_getaffinity and the cgroup's
// CPU quota (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us).
#include "system/processors.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "frame/allocator.h"
#include "frame/tstring.h"

namespace n_system {

namespace {

using n_character::t_string;

// Files of /proc and /sys are read whole up to this size.
constexpr std::uint32_t k_most_bytes = 4u << 20;

// The whole text of a small file; true when it cannot be read.
bool read_text_failed(const char* os_path, t_string& text) {
  text.assign("");
  int fd = ::open(os_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  std::uint32_t count = 0;
  bool read = true;
  for (;;) {
    char block[4096];
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read = false;
    if (got <= 0) break;
    std::uint32_t n = static_cast<std::uint32_t>(got);
    char* bytes = count + n < k_most_bytes ? text.reserve(count + n + 1, true) : nullptr;
    if (!bytes) {
      read = false;
      break;
    }
    n_memory::memory_copy(bytes + count, block, n);
    count += n;
    bytes[count] = 0;
  }
  ::close(fd);
  return !read;
}

// A piece of a text: [begin, end).
struct t_span {
  const char* begin = nullptr;
  const char* end = nullptr;
  bool empty() const { return begin == end; }
  bool is(const char* word) const {
    const char* at = begin;
    for (; at < end && *word; ++at, ++word) {
      if (*at != *word) return false;
    }
    return at == end && *word == 0;
  }
};

// The next line of text from at on (without its end); at moves past it; false when none is left.
bool took_line(const char*& at, t_span& line) {
  if (!at || !*at) return false;
  line.begin = at;
  while (*at && *at != '\n') ++at;
  line.end = at;
  if (*at) ++at;
  return true;
}

// The next field of line separated by sep; line's begin moves past it.
t_span next_field(t_span& line, char sep) {
  t_span field;
  field.begin = line.begin;
  while (line.begin < line.end && *line.begin != sep) ++line.begin;
  field.end = line.begin;
  if (line.begin < line.end) ++line.begin;
  return field;
}

// True when the list (items separated by commas) holds word.
bool lists(t_span list, const char* word) {
  while (!list.empty()) {
    if (next_field(list, ',').is(word)) return true;
  }
  return false;
}

// Appends a field of mountinfo, whose octal escapes (\040 for a space) are undone.
void append_unescaped(t_string& out, t_span field) {
  t_string piece;
  char* bytes = piece.reserve(static_cast<std::uint32_t>(field.end - field.begin) + 1, false);
  if (!bytes) return;
  std::uint32_t n = 0;
  for (const char* at = field.begin; at < field.end; ++at) {
    if (*at == '\\' && field.end - at >= 4 && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' &&
        at[3] >= '0' && at[3] <= '7') {
      bytes[n++] = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
      at += 3;
    } else {
      bytes[n++] = *at;
    }
  }
  bytes[n] = 0;
  out.append(bytes);
}

// A decimal number at the start of text, up to white space or the end;
// true when there is none or it is too large.
bool read_number_failed(const char* text, std::uint64_t& number) {
  number = 0;
  const char* at = text;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (number > (UINT64_MAX - 9) / 10) return true;
    number = number * 10 + static_cast<std::uint64_t>(*at - '0');
  }
  return !(at != text && (*at == 0 || *at == ' ' || *at == '\n' || *at == '\t'));
}

// Processors granted by quota over period, rounded up; 0 for no limit.
std::uint32_t granted(std::uint64_t quota, std::uint64_t period) {
  if (period == 0 || quota == 0) return 0;
  std::uint64_t whole = quota / period + (quota % period ? 1 : 0);
  return whole > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(whole);
}

// The quota of one cgroup folder; 0 for none.
std::uint32_t folder_quota(const t_string& folder, bool unified) {
  t_string path(folder.chars());
  t_string text;
  std::uint64_t quota = 0, period = 0;
  if (unified) {
    // "max 100000" or "150000 100000"
    path.append("/cpu.max");
    if (read_text_failed(path.chars(), text) || !text.chars() || read_number_failed(text.chars(), quota)) return 0;
    const char* space = text.chars();
    while (*space && *space != ' ') ++space;
    if (*space != ' ' || read_number_failed(space + 1, period)) return 0;
    return granted(quota, period);
  }
  // cpu.cfs_quota_us is -1 without a limit: no number.
  path.append("/cpu.cfs_quota_us");
  if (read_text_failed(path.chars(), text) || !text.chars() || read_number_failed(text.chars(), quota)) return 0;
  path.assign(folder.chars());
  path.append("/cpu.cfs_period_us");
  if (read_text_failed(path.chars(), text) || !text.chars() || read_number_failed(text.chars(), period)) return 0;
  return granted(quota, period);
}

// The cgroup path of the process in the hierarchy that mountinfo's line
// mounts (v2: the line "0::PATH"; v1: the line whose controllers list cpu).
bool found_member_path(const char* membership, bool unified, t_span& path) {
  const char* at = membership;
  t_span line;
  while (took_line(at, line)) {
    t_span id = next_field(line, ':');
    t_span controllers = next_field(line, ':');
    bool match = unified ? id.is("0") && controllers.empty() : lists(controllers, "cpu");
    if (match) {
      path = line;
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint32_t cgroup_processors(const char* mountinfo, const char* membership, const char* root) {
  std::uint32_t limit = 0;
  const char* at = mountinfo;
  t_span line;
  while (took_line(at, line)) {
    // "ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER_OPTIONS"
    t_span fields = line;
    next_field(fields, ' ');
    next_field(fields, ' ');
    next_field(fields, ' ');
    t_span mount_root = next_field(fields, ' ');
    t_span mount_point = next_field(fields, ' ');
    t_span field;
    do {
      field = next_field(fields, ' ');
    } while (!field.empty() && !field.is("-"));
    t_span type = next_field(fields, ' ');
    next_field(fields, ' ');
    t_span options = next_field(fields, ' ');
    bool unified = type.is("cgroup2");
    if (!unified && !(type.is("cgroup") && lists(options, "cpu"))) continue;
    t_span path;
    if (!found_member_path(membership, unified, path)) continue;
    // The process's path below the mount's root; a process outside what is
    // mounted has no folder there.
    t_string root_text, path_text;
    append_unescaped(root_text, mount_root);
    path_text.assign(path.begin, static_cast<std::uint32_t>(path.end - path.begin));
    std::uint32_t root_length = root_text.length();
    if (root_length == 1 && root_text.chars()[0] == '/') root_length = 0;
    const char* below = path_text.text();
    if (n_character::text_len(below) < root_length) continue;
    bool inside = true;
    for (std::uint32_t i = 0; i < root_length; ++i) {
      if (below[i] != root_text.chars()[i]) inside = false;
    }
    if (!inside || (below[root_length] != '/' && below[root_length] != 0)) continue;
    below += root_length;
    t_string top(root);
    append_unescaped(top, mount_point);
    t_string folder(top.chars());
    folder.append(below);
    // The cgroup and each of its parents up to the mount point.
    std::uint32_t top_length = top.length();
    for (;;) {
      std::uint32_t quota = folder_quota(folder, unified);
      if (quota > 0 && (limit == 0 || quota < limit)) limit = quota;
      const char* text = folder.text();
      std::uint32_t length = folder.length();
      while (length > top_length && text[length - 1] == '/') --length;
      if (length <= top_length) break;
      while (length > top_length && text[length - 1] != '/') --length;
      while (length > top_length && text[length - 1] == '/') --length;
      t_string parent;
      parent.assign(text, length);
      folder = parent;
    }
  }
  return limit;
}

std::uint32_t usable_processors() {
  std::uint32_t count = 0;
  // A set large enough for every processor the kernel knows.
  for (int size = 1024; size <= (1 << 20) && count == 0; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    std::size_t bytes = CPU_ALLOC_SIZE(size);
    if (::sched_getaffinity(0, bytes, set) == 0) {
      count = static_cast<std::uint32_t>(CPU_COUNT_S(bytes, set));
      CPU_FREE(set);
      break;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
  if (count == 0) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<std::uint32_t>(online) : 1;
  }
  t_string mountinfo, membership;
  if (!read_text_failed("/proc/self/mountinfo", mountinfo) && !read_text_failed("/proc/self/cgroup", membership)) {
    std::uint32_t quota = cgroup_processors(mountinfo.text(), membership.text(), "");
    if (quota > 0 && quota < count) count = quota;
  }
  return count;
}

}  // namespace n_system
