// The process environment's queries on POSIX: the environment table, the
// working folder, the user's folders (XDG user dirs), the host and user names,
// and the command line rebuilt from argv.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/codepage.h"
#include "files/environment.h"
#include "frame/text.h"

extern char** environ;

namespace n_files {

using n_frame::t_array;
using n_frame::t_text_property;

namespace {

using n_character::t_string;

constexpr std::uint32_t k_folder_room = 4096;       // getcwd's buffer: PATH_MAX
constexpr std::uint32_t k_name_room = 260;          // gethostname's buffer
constexpr std::uint32_t k_user_dirs_limit = 1 << 20;  // larger user-dirs files are ignored

// The value of the table's first entry NAME=..., or null.
const char* table_value(char* const* table, const char* name) {
  std::size_t length = n_character::text_len(name);
  for (char* const* e = table; e && *e; ++e) {
    const char* entry = *e;
    std::size_t i = 0;
    while (i < length && entry[i] == name[i]) ++i;
    if (i == length && entry[i] == '=') return entry + i + 1;
  }
  return nullptr;
}

bool is_folder(const char* path) {
  struct stat state;
  return path && stat(path, &state) == 0 && S_ISDIR(state.st_mode);
}

bool has_text(const t_string& s) { return s.chars() && *s.chars(); }

// out = a followed by b; true (a cut text is no path) when memory ran out.
bool join_failed(t_string& out, const char* a, const char* b) {
  out.assign(a);
  out.append(b);
  return !out.chars() || out.length() != n_character::text_len(a) + n_character::text_len(b);
}

// The user's home folder: $HOME of the table, else the password entry's; true when found.
bool found_home_folder(t_string& out, char* const* table) {
  const char* home = table_value(table, "HOME");
  if (!home || !*home) {
    const passwd* entry = getpwuid(geteuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || !*home) return false;
  out.assign(home);
  return has_text(out);
}

// $XDG_CONFIG_HOME when it is absolute, else HOME/.config; true when found.
bool found_config_folder(t_string& out, char* const* table, const t_string& home) {
  const char* config = table_value(table, "XDG_CONFIG_HOME");
  if (config && config[0] == '/') {
    out.assign(config);
  } else {
    return has_text(home) && !join_failed(out, home.chars(), "/.config");
  }
  return has_text(out);
}

// Whether the insertion failed; the failure is dealt with here.
bool failed(t_array<char>::t_exception status) {
  status.mark_handled();
  return status.failed();
}

// The whole file as one terminated text in out; true when it cannot be read.
bool read_small_file_failed(t_array<char>& out, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = true;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 || out.count() + static_cast<std::uint32_t>(n) > k_user_dirs_limit ||
        failed(out.insert(out.count(), chunk, static_cast<std::uint32_t>(n)))) {
      ok = false;
      break;
    }
  }
  close(fd);
  const char terminator = 0;
  return !ok || failed(out.insert(out.count(), &terminator, 1));
}

bool starts_with(const char* text, const char* end, const char* prefix) {
  for (; *prefix; ++prefix, ++text) {
    if (text >= end || *text != *prefix) return false;
  }
  return true;
}

// Reads one line of user-dirs.dirs: KEY="$HOME/rest" or KEY="/absolute", the
// value shell-quoted (a backslash takes the next character as it is). True
// with out set when the line assigns key; the trailing slash is dropped.
bool line_assigns(t_string& out, const char* line, const char* end, const char* key, const t_string& home) {
  while (line < end && (*line == ' ' || *line == '\t')) ++line;
  if (!starts_with(line, end, key)) return false;
  line += n_character::text_len(key);
  while (line < end && (*line == ' ' || *line == '\t')) ++line;
  if (line >= end || *line++ != '=') return false;
  while (line < end && (*line == ' ' || *line == '\t')) ++line;
  if (line >= end || *line++ != '"') return false;
  t_string value;
  if (starts_with(line, end, "$HOME/") || starts_with(line, end, "$HOME\"")) {
    if (!has_text(home) || join_failed(value, home.chars(), "")) return false;
    line += 5;
  } else if (line < end && *line == '/') {
    value.assign("");
  } else {
    return false;
  }
  char one[2] = {0, 0};
  for (;;) {
    if (line >= end) return false;  // no closing quote
    if (*line == '"') break;
    if (*line == '\\' && line + 1 < end) ++line;
    one[0] = *line++;
    std::uint32_t before = value.length();
    value.append(one);
    if (value.length() != before + 1) return false;
  }
  if (!has_text(value)) return false;
  std::uint32_t length = value.length();
  while (length > 1 && value.chars()[length - 1] == '/') value.chars()[--length] = 0;
  out.assign(value.chars());
  return has_text(out);
}

// The folder that user-dirs.dirs in config assigns to key (its last
// assignment), else home/fallback when that folder exists; true when found.
bool found_user_folder(t_string& out, const t_string& config, const t_string& home, const char* key,
                       const char* fallback) {
  if (has_text(config)) {
    t_string path;
    t_array<char> file;
    if (!join_failed(path, config.chars(), "/user-dirs.dirs") && !read_small_file_failed(file, path.chars())) {
      bool found = false;
      const char* text = file.buffer();
      const char* stop = text + file.count() - 1;
      while (text < stop) {
        const char* line_end = text;
        while (line_end < stop && *line_end != '\n' && *line_end != '\r') ++line_end;
        t_string value;
        if (line_assigns(value, text, line_end, key, home)) {
          out.assign(value.chars());
          found = has_text(out);
        }
        text = line_end + 1;
      }
      if (found) return true;
    }
  }
  return has_text(home) && !join_failed(out, home.chars(), fallback) && is_folder(out.chars());
}

// The user name: the effective user's password entry, else $USER, else $LOGNAME.
const char* user_name(char* const* table) {
  const passwd* entry = getpwuid(geteuid());
  if (entry && entry->pw_name && *entry->pw_name) return entry->pw_name;
  const char* user = table_value(table, "USER");
  if (user && *user) return user;
  user = table_value(table, "LOGNAME");
  return user && *user ? user : nullptr;
}

// Stores a value from the OS under name, converted to CP932. A folder that
// holds a backslash is left out: inside the system that byte separates.
void store_os_value(t_text_property& root, const char* name, const char* utf8, bool folder) {
  if (!utf8) return;
  if (folder) {
    for (const char* c = utf8; *c; ++c) {
      if (*c == '\\') return;
    }
  }
  t_string value;
  if (n_files::from_os_text_failed(value, utf8)) return;
  root.set_child(name, value.chars());
}

bool needs_quotes(const char* argument) {
  if (!*argument || *argument == '"' || *argument == '\'') return true;
  for (const char* c = argument; *c; ++c) {
    if (*c == ' ' || *c == '\t') return true;
  }
  return false;
}

bool holds(const char* text, char c) {
  for (; *text; ++text) {
    if (*text == c) return true;
  }
  return false;
}

}  // namespace

char* const* t_environment::process_table() { return environ; }

void t_environment::add_builtin_variables(char* const* environment) {
  t_string home;
  t_string config;
  t_string folder;
  found_home_folder(home, environment);
  found_config_folder(config, environment, home);

  char* buffer = folder.reserve(k_folder_room, false);
  if (buffer && getcwd(buffer, k_folder_room)) store_os_value(variables, "ZARNIQENVS_CD", buffer, true);
  if (found_user_folder(folder, config, home, "XDG_DOCUMENTS_DIR", "/Documents"))
    store_os_value(variables, "ZARNIQENVS_HOME", folder.chars(), true);
  if (found_user_folder(folder, config, home, "XDG_DESKTOP_DIR", "/Desktop"))
    store_os_value(variables, "ZARNIQENVS_DESK", folder.chars(), true);
  if (has_text(config)) store_os_value(variables, "ZARNIQENVS_APPS", config.chars(), true);
  char host[k_name_room] = {};
  if (gethostname(host, sizeof host - 1) == 0) store_os_value(variables, "ZARNIQENVS_HOST", host, false);
  store_os_value(variables, "ZARNIQENVS_USER", user_name(environment), false);
}

bool make_command_line_failed(n_character::t_string& out, int argc, const char* const* argv) {
  out.assign("");
  if (!out.chars()) return true;
  t_string argument;
  t_string piece;
  for (int i = 0; i < argc; ++i) {
    if (n_files::from_os_text_failed(argument, argv[i] ? argv[i] : "")) return true;
    const char* text = argument.chars();
    if (!needs_quotes(text)) {
      piece.assign(text);
    } else if (!holds(text, '"')) {
      piece.assign("\"");
      piece.append(text);
      piece.append("\"");
    } else if (!holds(text, '\'')) {
      piece.assign("'");
      piece.append(text);
      piece.append("'");
    } else {
      piece.assign("\"");
      piece.append(text);
      for (char* c = piece.chars() ? piece.chars() + 1 : nullptr; c && *c; ++c) {
        if (*c == '"') *c = '\'';
      }
      piece.append("\"");
    }
    std::uint32_t before = out.length();
    std::uint32_t quotes = needs_quotes(text) ? 2 : 0;
    if (i > 0) out.append(" ");
    out.append(piece.chars());
    if (piece.length() != argument.length() + quotes ||
        out.length() != before + (i > 0 ? 1 : 0) + piece.length()) {
      // Memory ran out: keep the arguments joined before this one.
      if (out.chars()) out.chars()[before] = 0;
      return true;
    }
  }
  return false;
}

}  // namespace n_files
