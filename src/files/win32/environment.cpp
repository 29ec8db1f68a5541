// The process environment's queries on Windows, all through the wide calls
// (never the ANSI ones, which would depend on the system's code page): the
// C runtime's wide table, the current directory, the known folders for
// documents, desktop and roaming application data, the computer and user
// names, and the full command line.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

#include "files/environment.h"
#include "frame/allocator.h"
#include "frame/win32/wide.h"

namespace n_files {

using n_frame::from_wide_failed;
using n_frame::from_wide_utf8_failed;
using n_frame::t_text_property;

namespace {

using n_character::t_string;

// Every query answers into a buffer of 260 bytes: a longer value (259 CP932
// bytes and more) is left out, as a failed query is.
constexpr std::uint32_t k_value_room = 260;
// Characters the name queries may fill.
constexpr DWORD k_name_room = 260;

// Stores a value from the system under name, converted to CP932 exactly.
void store_wide(t_text_property& root, const char* name, const wchar_t* value) {
  t_string converted;
  if (!value || from_wide_failed(converted, value) || converted.length() >= k_value_room) return;
  root.set_child(name, converted.chars());
}

void store_known_folder(t_text_property& root, const char* name, REFKNOWNFOLDERID folder) {
  PWSTR path = nullptr;
  if (SHGetKnownFolderPath(folder, 0, nullptr, &path) == S_OK) store_wide(root, name, path);
  CoTaskMemFree(path);
}

// The C runtime's wide table as UTF-8 texts (the OS form of texts), built
// anew for each load; entries that are no valid UTF-16 and the per-drive
// entries that begin with "=" are left out.
class t_process_table {
 public:
  ~t_process_table() { release(); }
  char* const* entries() {
    release();
    build();
    return m_entries;
  }

 private:
  void release() {
    for (std::uint32_t i = 0; i < m_count; ++i) n_memory::t_allocator::release(m_entries[i]);
    n_memory::t_allocator::release(m_entries);
    m_entries = nullptr;
    m_count = 0;
  }
  void build() {
    std::uint32_t count = 0;
    for (wchar_t** e = _wenviron; e && *e; ++e) ++count;
    m_entries = static_cast<char**>(n_memory::t_allocator::allocate((count + 1) * sizeof(char*)));
    if (!m_entries) return;
    t_string entry;
    for (wchar_t** e = _wenviron; e && *e; ++e) {
      if ((*e)[0] == L'=' || from_wide_utf8_failed(entry, *e)) continue;
      std::size_t size = entry.length() + 1;
      char* copy = static_cast<char*>(n_memory::t_allocator::allocate(size));
      if (!copy) continue;
      n_memory::memory_copy(copy, entry.chars(), size);
      m_entries[m_count++] = copy;
    }
  }

  char** m_entries = nullptr;
  std::uint32_t m_count = 0;
};

}  // namespace

char* const* t_environment::process_table() {
  static t_process_table table;
  return table.entries();
}

void t_environment::add_builtin_variables(char* const*) {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
  if (length > 0 && length <= MAX_PATH) store_wide(variables, "ZARNIQENVS_CD", buffer);
  store_known_folder(variables, "ZARNIQENVS_HOME", FOLDERID_Documents);
  store_known_folder(variables, "ZARNIQENVS_DESK", FOLDERID_Desktop);
  store_known_folder(variables, "ZARNIQENVS_APPS", FOLDERID_RoamingAppData);
  wchar_t name[k_name_room] = {};
  DWORD size = k_name_room;
  if (GetComputerNameW(name, &size)) store_wide(variables, "ZARNIQENVS_HOST", name);
  size = k_name_room;
  if (GetUserNameW(name, &size)) store_wide(variables, "ZARNIQENVS_USER", name);
}

bool make_command_line_failed(n_character::t_string& out, int, const char* const*) {
  // The system keeps the whole line as it was given, quotes and all.
  if (!from_wide_failed(out, GetCommandLineW())) return false;
  out.assign("");
  return true;
}

}  // namespace n_files
