// t_environment: command-line tokens and variables with the built-in ones.
#include "files/environment.h"

#include <new>

#include "files/codepage.h"
#include "frame/text.h"

namespace n_files {

using n_frame::t_text_property;

t_environment::t_environment(const char* command_line) : t_environment(command_line, process_table()) {}

t_environment::t_environment(const char* command_line, char* const* environment) {
  load(command_line, environment);
}

void t_environment::load(const char* command_line) { load(command_line, process_table()); }

void t_environment::load(const char* command_line, char* const* environment) {
  // The root takes no children away one by one: a fresh root drops them all.
  variables.~t_text_property();
  ::new (static_cast<void*>(&variables)) t_text_property();
  arguments.clear();

  std::uint32_t position = 0;
  std::uint32_t end = 0;
  for (std::uint32_t i = 0; next_token(command_line, position, end); ++i) {
    // A failure to grow is not examined: its status throws.
    if (i >= arguments.count()) arguments.resize(i + 1);
    arguments[i].assign(command_line + position, end - position);
    // Steps over the closing quote or the blank. For "a b" c with its quotes, the first token is 1
    // to 4, the search resumes at 5 and finds c at 6. Past the end of the text, next_token finds
    // nothing and the loop stops.
    position = end + 1;
  }

  for (char* const* e = environment; e && *e; ++e) {
    n_character::t_string entry;
    // An entry that does not convert is skipped alone; the rest of the table is still read.
    if (n_files::from_os_text_failed(entry, *e)) continue;
    char* name = entry.chars();
    char* value = name;
    while (*value && *value != '=') ++value;
    // Split in place at the first "=", so A=b=c gives A the value b=c. An entry without "=" passes
    // a null value.
    if (*value) *value++ = 0;
    else value = nullptr;
    variables.set_child(name, value);
  }

  add_builtin_variables(environment);
}

bool t_environment::next_token(const char* text, std::uint32_t& start, std::uint32_t& end) {
  std::size_t length = n_character::text_len(text);
  if (!text || start >= length) {
    end = start;
    return false;
  }
  std::size_t at = start;
  while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
  std::size_t first = at;
  std::size_t last = at;
  // When only blanks were left, this reads the terminating NUL, and the empty token ends the
  // search.
  char quote = text[at];
  // A quote counts only as a token's first character: ab"c d" gives ab"c and then d".
  if (quote == '"' || quote == '\'') {
    first = last = at + 1;
    while (last < length && text[last] != quote) ++last;
  } else {
    while (last < length && text[last] != ' ' && text[last] != '\t') ++last;
  }
  start = static_cast<std::uint32_t>(first);
  end = static_cast<std::uint32_t>(last);
  // An empty quoted token also answers false, though start and end have moved, and so ends the
  // loop in load.
  return first < last;
}

}  // namespace n_files
