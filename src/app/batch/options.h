// The command line of yqtbc: a table of options and the FILE operand.
//
// Long options take their value as --opt=V or --opt V, short ones as -oV or
// -o V; flags may be grouped (-qV); an optional value ("[=V]") only as
// --opt=V. Options may follow FILE; "--" ends the options and "-" alone is an
// operand. A new option is one row of
// g_batch_options and, if it keeps a value, one field of t_batch_options.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frame/tstring.h"
#include "messages/catalogue.h"

namespace n_app::n_batch {

struct t_batch_options {
  static constexpr std::uint32_t k_max_jobs = 64;
  enum e_encoding : std::uint8_t { encoding_auto, encoding_shift_jis, encoding_utf8 };
  enum e_diagnostics : std::uint8_t { diagnostics_console, diagnostics_editor };

  bool help = false;
  bool version = false;
  bool quiet = false;
  bool clean = false;
  bool watch = false;
  bool check = false;            // --check: the story checks and summary after the verdict
  bool open = false;  // --open: the site in the default browser after the first compile that wrote it
  bool serve = false;            // --serve[=PORT]: the site over HTTP on 127.0.0.1 (with watch)
  std::uint16_t serve_port = 0;  // 0: a free port
  e_encoding encoding = encoding_auto;  // --encoding=auto|utf-8|shift_jis
  e_diagnostics diagnostics = diagnostics_console;  // --diagnostics=console|editor
  bool language_given = false;  // --lang=ja|en; otherwise the locale's (environment_language)
  n_messages::e_language language = n_messages::japanese;
  bool strict = false;  // --strict: a warning makes the exit status 1
  std::uint32_t jobs = 0;        // --jobs N, 1 to k_max_jobs; 0: from the hardware
  bool lsp = false;              // --lsp: the language server on standard input and output
  bool play = false;             // --play: the book compiled in memory and played in the terminal
  const char* init = nullptr;    // --init DIR
  const char* explain = nullptr;  // --explain CODE
  const char* output = nullptr;  // -o DIR
  const char* map = nullptr;     // --map FILE, ending in .dot or .svg
  const char* file = nullptr;    // the FILE operand
};

// What one option does with the command line.
struct t_option {
  // The modes an option may be given in; batch: every mode but the language
  // server's and the player's, the compile's with: with the player's too.
  enum e_use : std::uint8_t {
    compile = 1, init = 2, explain = 4, batch = 7, lsp = 8, play = 16,
    compile_or_play = compile | play, batch_or_play = batch | play, any = 31
  };

  char short_name;         // 0: none
  const char* long_name;   // without the two dashes
  const char* value_name;  // null: a flag that takes no value; "[=V]": a value that may be left out
  e_use use;               // the modes it may be given in
  n_messages::e_message help;  // its text for --help; "\n" begins a line of the help column
  // Stores the value (null for a flag); true when the value is wrong.
  bool (*apply_failed)(t_batch_options& options, const char* value);
};

extern const t_option g_batch_options[];
extern const unsigned g_batch_option_count;

// The language of the messages that the command line asks for: the value of
// its last --lang that is right, else the locale's. Looked at before the
// options are parsed, so that their problems are told in that language.
n_messages::e_language command_line_language(int argc, char** argv);

// Parses argv[1] to argv[argc - 1] into options. A usage error answers true
// with problem holding one line (without "yqtbc: " and the line break).
bool parse_batch_options_failed(int argc, char** argv, t_batch_options& options, n_character::t_string& problem);

// Where the format guide in language is, as an OS text: format.md
// (Japanese) or format.en.md (English) in its installed folder
// (YQTB_GUIDE_FOLDER, a Linux build), or beside the program (the Windows zip
// and installation, whose build defines none).
void format_guide_path(n_character::t_string& out, n_messages::e_language language);
// The text of --help: the synopsis, one line per option, an example, the
// exit statuses and where the format guide is.
void write_batch_help(std::FILE* out);
// The text of --version: the program's name and version, the copyright, and
// the licence on the last line.
void write_batch_version(std::FILE* out);
// The short usage text of a usage error: the problem, the synopsis and a
// hint to --help.
void write_batch_usage_error(std::FILE* err, const char* problem);

}  // namespace n_app::n_batch
