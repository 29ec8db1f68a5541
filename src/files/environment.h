// t_environment: what the process was started with, its command-line tokens
// and its environment variables, plus six built-in variables that describe
// the user's folders and the machine. The tokens and the table are read here;
// the table of the process, the six queries and the command line of a program
// are the platform layer's (posix/, win32/).
//
// All values are CP932. Texts that come from the OS (environment entries,
// folders, host and user names, program arguments) are UTF-8 (UTF-16 on
// Windows) and converted; one that has no CP932 form, or would not come back
// to the same text, is left out like a failed query.
#pragma once

#include <cstdint>

#include "frame/array.h"
#include "frame/property.h"
#include "frame/tstring.h"

namespace n_files {

class t_environment {
 public:
  // Empty variables and arguments, then load. The first form reads the
  // process's own table (environ), the second the given one (null-terminated
  // array of NAME=VALUE texts).
  explicit t_environment(const char* command_line);
  t_environment(const char* command_line, char* const* environment);
  t_environment(const t_environment&) = delete;
  t_environment& operator=(const t_environment&) = delete;
  // Releases the arguments, then the variables (reverse order of the fields).
  virtual ~t_environment() = default;

  // Rebuilds arguments and variables from scratch: the tokens of command_line,
  // then every entry of the table, then ZARNIQENVS_CD, _HOME, _DESK, _APPS,
  // _HOST and _USER, each only when its query succeeds. HOME, XDG_CONFIG_HOME,
  // USER and LOGNAME are read from the same table. Growing the arguments
  // array that fails throws its t_exception.
  void load(const char* command_line);
  void load(const char* command_line, char* const* environment);

  // The next token of text from start: blanks (space, tab) skipped, a double
  // quote or an apostrophe quotes up to the same character or the end of the
  // text. On return start is the token's first byte and end the byte after
  // its last (a closing quote's position); true when the token is not empty.
  // A null text or a start at or beyond its length finds nothing (end = start).
  static bool next_token(const char* text, std::uint32_t& start, std::uint32_t& end);

  n_frame::t_text_property variables;  // one child per variable; the root's name and value stay empty
  n_frame::t_array<n_character::t_string> arguments;  // the tokens in order; the first is the program

 private:
  // The process's own table of NAME=VALUE texts.
  static char* const* process_table();
  // Sets the six built-in variables whose queries succeed.
  void add_builtin_variables(char* const* environment);
};

// The command line of the program as one CP932 text for t_environment. On
// Windows it is the process's full command line (GetCommandLineW) as it was
// given, argc and argv unused; true when it has no exact CP932 form (out
// empty). On POSIX:
// argv[0..argc) converted from UTF-8 and joined with single spaces. An argument
// that is empty, holds a blank or starts with a quote is quoted: in double
// quotes when it holds none, else in apostrophes when it holds none; one that
// holds both kinds is put in double quotes with each of its double quotes
// written as an apostrophe (no quoting can carry it whole). An empty argument
// becomes "" and so ends the token list there. Returns true when an argument
// has no CP932 form or memory ran out: out then holds the arguments before it.
bool make_command_line_failed(n_character::t_string& out, int argc, const char* const* argv);

}  // namespace n_files
