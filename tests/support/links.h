// Symbolic links for the tests, and removal that never follows one. On POSIX
// the system's own calls. Wine makes no links itself, and its calls remove
// what a link leads to where Windows removes the link, so there the host's
// ln and rm do the work on the names Wine maps; Wine shows the program such
// links as links on Windows are shown (a link to a folder as a reparse
// point, every link resolved in the path of an open file). On Windows proper
// the tests use CreateSymbolicLinkW and std::filesystem.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace n_test_links {

#ifdef _WIN32
inline std::filesystem::path u8path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

using t_unix_name = char*(CDECL*)(LPCWSTR);

// Wine's mapping of a Windows path to the host's; null outside Wine.
inline t_unix_name wine_unix_name() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return reinterpret_cast<t_unix_name>(
      reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr));
}

// Whether this process has planted a link: until it has, a removal needs
// no help from the host.
inline bool& links_planted() {
  static bool planted = false;
  return planted;
}

inline std::string unix_path(t_unix_name unix_name, const std::filesystem::path& path) {
  char* name = unix_name(path.c_str());
  std::string text = name ? name : "";
  if (name) HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Runs a host shell command under Wine with the arguments $1, $2, ... and
// waits for it. Wine neither waits for a host program nor passes on its
// status, so the shell leaves the status in a file beside the path beside;
// true unless it is 0.
inline bool run_host_failed(t_unix_name unix_name, const std::string& command, const std::vector<std::string>& arguments,
                            const std::filesystem::path& beside) {
  static unsigned s_count = 0;
  std::filesystem::path marker = beside;
  marker += L".status-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++s_count);
  std::string unix_marker = unix_path(unix_name, marker);
  if (unix_marker.empty()) return true;
  // The script's own quotes travel as \" inside the quoted argument.
  std::string script;
  for (char c : command + "; echo $? > \"$0\"") {
    if (c == '"') script += '\\';
    script += c;
  }
  std::wstring line = L"sh -c \"" + u8path(script).wstring() + L"\" \"" + u8path(unix_marker).wstring() + L"\"";
  for (const std::string& argument : arguments) line += L" \"" + u8path(argument).wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return true;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int look = 0; look < 1000; ++look) {
    char status[4] = {};
    std::size_t got = 0;
    if (std::FILE* file = _wfopen(marker.c_str(), L"rb")) {
      got = std::fread(status, 1, sizeof status, file);
      std::fclose(file);
    }
    // Complete once the status and its line end are there.
    if (got >= 2 && status[got - 1] == '\n') {
      std::error_code ignored;
      std::filesystem::remove(marker, ignored);
      return status[0] != '0' || got != 2;
    }
    Sleep(10);
  }
  return true;
}
#endif

}  // namespace n_test_links

// Whether the tests run under Wine.
inline bool running_on_wine() {
#ifdef _WIN32
  return n_test_links::wine_unix_name() != nullptr;
#else
  return false;
#endif
}

// A link at the OS path at to target (relative to the link's folder, or an
// absolute OS path); true when it was not made.
inline bool make_symlink_failed(const std::string& target, const std::string& at) {
#ifdef _WIN32
  using namespace n_test_links;
  std::filesystem::path target_path = u8path(target);
  std::filesystem::path at_path = u8path(at);
  t_unix_name unix_name = wine_unix_name();
  if (!unix_name) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    std::error_code ignored;
    std::filesystem::path resolved = target_path.is_absolute() ? target_path : at_path.parent_path() / target_path;
    if (std::filesystem::is_directory(resolved, ignored)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    return CreateSymbolicLinkW(at_path.c_str(), target_path.c_str(), flags) == 0;
  }
  // A target that is a Windows path is given as Wine maps it; any other as it is.
  std::string unix_target = target;
  if (target.size() > 1 && target[1] == ':') {
    unix_target = unix_path(unix_name, target_path);
  } else {
    for (char& c : unix_target) {
      if (c == '\\') c = '/';
    }
  }
  std::string unix_at = unix_path(unix_name, at_path);
  if (unix_target.empty() || unix_at.empty()) return true;
  links_planted() = true;
  return run_host_failed(unix_name, "ln -s -- \"$1\" \"$2\"", {unix_target, unix_at}, at_path);
#else
  std::error_code error;
  std::filesystem::create_symlink(target, at, error);
  return static_cast<bool>(error);
#endif
}

// Removes the OS path with everything below it; a link is removed, never
// followed. True when something is left there.
inline bool remove_tree_failed(const std::string& path) {
#ifdef _WIN32
  using namespace n_test_links;
  std::filesystem::path name = u8path(path);
  t_unix_name unix_name = wine_unix_name();
  if (unix_name && links_planted()) {
    std::string unix_name_text = unix_path(unix_name, name);
    return unix_name_text.empty() || run_host_failed(unix_name, "rm -rf -- \"$1\"", {unix_name_text}, name);
  }
  std::error_code error;
  std::filesystem::remove_all(name, error);
  if (!error) return false;
  // Windows removes no read-only file: what a test made read-only becomes
  // writable, and the removal is tried once more.
  for (auto it = std::filesystem::recursive_directory_iterator(name, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
  error.clear();
  std::filesystem::remove_all(name, error);
  return static_cast<bool>(error);
#else
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return static_cast<bool>(error);
#endif
}
