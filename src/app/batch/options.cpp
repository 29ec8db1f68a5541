// yqtbc's option table, its parser, the usage and help texts.
#include "app/batch/options.h"

#include <cstring>
#include <initializer_list>

#include "files/os_names.h"
#include "files/terminal.h"
#include "frame/text.h"

namespace n_app::n_batch {

namespace {

using n_character::t_string;
using n_character::text_len;

bool set_flag_failed(bool& flag) {
  flag = true;
  return false;
}

bool set_text_failed(const char*& field, const char* value) {
  field = value;
  return false;
}

// The value's letters, compared without regard to case.
bool same_name(const char* value, const char* name) {
  for (; *value && *name; ++value, ++name) {
    char c = *value >= 'A' && *value <= 'Z' ? static_cast<char>(*value - 'A' + 'a') : *value;
    if (c != *name) return false;
  }
  return *value == *name;
}

bool set_encoding_failed(t_batch_options::e_encoding& field, const char* value) {
  if (same_name(value, "auto")) field = t_batch_options::encoding_auto;
  else if (same_name(value, "utf-8")) field = t_batch_options::encoding_utf8;
  else if (same_name(value, "shift_jis")) field = t_batch_options::encoding_shift_jis;
  else return true;
  return false;
}

bool set_diagnostics_failed(t_batch_options::e_diagnostics& field, const char* value) {
  if (same_name(value, "console")) field = t_batch_options::diagnostics_console;
  else if (same_name(value, "editor")) field = t_batch_options::diagnostics_editor;
  else return true;
  return false;
}

bool set_language_failed(t_batch_options& options, const char* value) {
  if (n_messages::parse_language_failed(value, options.language)) return true;
  options.language_given = true;
  return false;
}

// A decimal count from 1 to the largest number of jobs.
bool set_jobs_failed(std::uint32_t& field, const char* value) {
  std::uint32_t n = 0;
  for (const char* digit = value; *digit; ++digit) {
    if (*digit < '0' || *digit > '9') return true;
    n = n * 10 + static_cast<std::uint32_t>(*digit - '0');
    if (n > t_batch_options::k_max_jobs) return true;
  }
  if (n == 0) return true;
  field = n;
  return false;
}

// A map's name ends in .dot or .svg, in any case.
bool set_map_failed(const char*& field, const char* value) {
  std::size_t length = text_len(value);
  if (length < 5 || value[length - 5] == '/' || !(same_name(value + length - 4, ".dot") || same_name(value + length - 4, ".svg"))) {
    return true;
  }
  field = value;
  return false;
}

// A TCP port from 0 to 65535 (0: a free one); --serve alone is 0. It implies --watch.
bool set_serve_failed(t_batch_options& options, const char* value) {
  std::uint32_t n = 0;
  if (value && !*value) return true;
  for (const char* digit = value ? value : "0"; *digit; ++digit) {
    if (*digit < '0' || *digit > '9') return true;
    n = n * 10 + static_cast<std::uint32_t>(*digit - '0');
    if (n > 65535) return true;
  }
  options.serve = true;
  options.watch = true;
  options.serve_port = static_cast<std::uint16_t>(n);
  return false;
}

}  // namespace

const t_option g_batch_options[] = {
    {'o', "output", "DIR", t_option::compile, "write the site into DIR (DIR/index.html, DIR/html/)",
     [](t_batch_options& o, const char* v) { return set_text_failed(o.output, v); }},
    {0, "clean", nullptr, t_option::compile, "after a compile without errors, remove stale pages of html/",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.clean); }},
    {0, "watch", nullptr, t_option::compile, "compile again after each change of the book (Ctrl-C ends)",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.watch); }},
    {0, "jobs", "N", t_option::compile,
     "write the pages from N threads (1 to 64; 1: the compile's thread alone;\n"
     "                         the default: one per core it may use, at most 4)",
     [](t_batch_options& o, const char* v) { return set_jobs_failed(o.jobs, v); }},
    {0, "check", nullptr, t_option::compile,
     "after the verdict, warn of unreachable pages, pages that run into a label\n"
     "                         and links to their own page, then sum up the story",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.check); }},
    {0, "map", "FILE.dot|FILE.svg", t_option::compile,
     "write the story's map: FILE.dot as Graphviz DOT text, FILE.svg laid out\n"
     "                         by Graphviz's dot",
     [](t_batch_options& o, const char* v) { return set_map_failed(o.map, v); }},
    {0, "open", nullptr, t_option::compile, "open the site in the default browser once it is written",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.open); }},
    {0, "serve", "[=PORT]", t_option::compile,
     "serve the site on http://127.0.0.1:PORT/ (none or 0: a free port) while\n"
     "                         watching; the pages shown reload after each compile",
     [](t_batch_options& o, const char* v) { return set_serve_failed(o, v); }},
    {'q', "quiet", nullptr, t_option::any, "print only warnings, errors and the verdict",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.quiet); }},
    {0, "diagnostics", "console|editor", t_option::compile,
     "how warnings and errors are printed: console (the default), or editor:\n"
     "                         FILE:LINE:COLUMN: error: TEXT and the verdict alone, as editors read them",
     [](t_batch_options& o, const char* v) { return set_diagnostics_failed(o.diagnostics, v); }},
    {0, "strict", nullptr, t_option::compile, "exit with 1 when a warning was reported (the site is still written)",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.strict); }},
    {0, "init", "DIR", t_option::init, "write a starter book with its templates into DIR",
     [](t_batch_options& o, const char* v) { return set_text_failed(o.init, v); }},
    {0, "encoding", "auto|utf-8|shift_jis", t_option::any,
     "the book's encoding: auto (the default) reads a document that is UTF-8\n"
     "                         as UTF-8; with --init, utf-8 writes the starter book in UTF-8",
     [](t_batch_options& o, const char* v) { return set_encoding_failed(o.encoding, v); }},
    {0, "lang", "ja|en", t_option::any,
     "the language of the messages: ja (Japanese) or en (English); by default\n"
     "                         the locale's (LC_ALL, LC_MESSAGES, LANG): Japanese for ja, C, POSIX\n"
     "                         or none, English for any other",
     [](t_batch_options& o, const char* v) { return set_language_failed(o, v); }},
    {'h', "help", nullptr, t_option::any, n_files::k_os_slash_help ? "show this help (also -? and /?)" : "show this help (also -?)",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.help); }},
    {'V', "version", nullptr, t_option::any, "show the version",
     [](t_batch_options& o, const char*) { return set_flag_failed(o.version); }},
};
const unsigned g_batch_option_count = sizeof g_batch_options / sizeof g_batch_options[0];

namespace {

// The value may be left out: it is taken only when attached with "=".
bool optional_value(const t_option& option) { return option.value_name && option.value_name[0] == '['; }

const t_option* find_long(const char* name, std::size_t length) {
  for (unsigned i = 0; i < g_batch_option_count; ++i) {
    const char* long_name = g_batch_options[i].long_name;
    if (!long_name || text_len(long_name) != length) continue;
    std::size_t same = 0;
    while (same < length && long_name[same] == name[same]) ++same;
    if (same == length) return &g_batch_options[i];
  }
  return nullptr;
}

const t_option* find_short(char name) {
  for (unsigned i = 0; i < g_batch_option_count; ++i) {
    if (g_batch_options[i].short_name != 0 && g_batch_options[i].short_name == name) return &g_batch_options[i];
  }
  return nullptr;
}

// Builds the problem line from pieces; answers true, the parse failed.
bool failed_with(t_string& problem, const char* a, const char* b = nullptr, const char* c = nullptr,
                 const char* d = nullptr, const char* e = nullptr) {
  problem.assign(a);
  for (const char* piece : {b, c, d, e}) {
    if (piece) problem.append(piece);
  }
  return true;
}

class t_parser {
 public:
  t_parser(t_batch_options& options, t_string& problem) : m_options(options), m_problem(problem) {}

  // Applies one option written as shown (its text as the user typed it, up
  // to any "="); value is null when none was attached.
  bool apply_failed(const t_option& option, const char* shown, const char* value) {
    if (!option.value_name && value) return failed_with(m_problem, "option '", shown, "' takes no value");
    if (option.value_name && !optional_value(option) && (!value || !*value)) {
      return failed_with(m_problem, "option '", shown, "' needs a value");
    }
    if (option.apply_failed(m_options, value)) return failed_with(m_problem, "invalid value '", value, "' for option '", shown, "'");
    if (!(option.use & t_option::init) && !m_compile_only) m_compile_only = &option;
    return false;
  }

  bool operand_failed(const char* text) {
    if (!*text) return failed_with(m_problem, "FILE is an empty name");
    if (m_options.file) return failed_with(m_problem, "more than one FILE: '", m_options.file, "' and '", text, "'");
    m_options.file = text;
    return false;
  }

  // After every argument: the modes and the operand.
  bool finish_failed() {
    if (m_options.help || m_options.version) return false;
    if (m_options.init) {
      if (m_options.file) return failed_with(m_problem, "--init DIR takes no FILE: '", m_options.file, "'");
      if (m_compile_only) return failed_with(m_problem, "option '--", m_compile_only->long_name, "' cannot be used with --init");
      return false;
    }
    if (!m_options.file) return failed_with(m_problem, "no FILE given");
    return false;
  }

 private:
  t_batch_options& m_options;
  t_string& m_problem;
  const t_option* m_compile_only = nullptr;  // the first option that needs a FILE
};

}  // namespace

bool parse_batch_options_failed(int argc, char** argv, t_batch_options& options, t_string& problem) {
  t_parser parser(options, problem);
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // The help as the system's own programs give it: "-?", and "/?" on Windows.
    bool help_alias = (arg[0] == '-' || (arg[0] == '/' && n_files::k_os_slash_help)) && arg[1] == '?' && !arg[2];
    if (!options_end && help_alias) {
      options.help = true;
      continue;
    }
    if (options_end || arg[0] != '-' || arg[1] == 0) {
      if (parser.operand_failed(arg)) return true;
      continue;
    }
    if (arg[1] == '-' && arg[2] == 0) {
      options_end = true;
      continue;
    }
    if (arg[1] == '-') {
      const char* name = arg + 2;
      const char* equals = name;
      while (*equals && *equals != '=') ++equals;
      std::size_t length = static_cast<std::size_t>(equals - name);
      t_string shown;
      shown.assign(arg, static_cast<std::uint32_t>(length + 2));
      const t_option* option = find_long(name, length);
      if (!option) return failed_with(problem, "unknown option '", shown.chars(), "'");
      const char* value = *equals ? equals + 1 : nullptr;
      if (!value && option->value_name && !optional_value(*option) && i + 1 < argc) value = argv[++i];
      if (parser.apply_failed(*option, shown.chars(), value)) return true;
      continue;
    }
    for (const char* letter = arg + 1; *letter; ++letter) {
      const char short_shown[3] = {'-', *letter, 0};
      const t_option* option = find_short(*letter);
      if (!option) return failed_with(problem, "unknown option '", short_shown, "'");
      const char* value = nullptr;
      if (option->value_name && !optional_value(*option)) {
        if (letter[1]) value = letter + 1;
        else if (i + 1 < argc) value = argv[++i];
      }
      if (parser.apply_failed(*option, short_shown, value)) return true;
      if (option->value_name) break;
    }
  }
  return parser.finish_failed();
}

n_messages::e_language command_line_language(int argc, char** argv) {
  n_messages::e_language language = n_messages::environment_language();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    const char* value = nullptr;
    if (std::strncmp(arg, "--lang=", 7) == 0) value = arg + 7;
    else if (std::strcmp(arg, "--lang") == 0 && i + 1 < argc) value = argv[++i];
    n_messages::e_language given;
    if (value && !n_messages::parse_language_failed(value, given)) language = given;
  }
  return language;
}

void format_guide_path(t_string& out) {
#ifdef YQTB_FORMAT_GUIDE
  out.assign(YQTB_FORMAT_GUIDE);
#else
  t_string folder;
  if (n_files::program_folder_failed(folder)) out.assign("format.md");
  else n_files::join_os_path(out, folder.chars(), "format.md");
#endif
}

namespace {

const char k_synopsis[] =
    "usage: yqtbc [OPTION]... FILE\n"
    "       yqtbc --init DIR [OPTION]...\n";

}  // namespace

void write_batch_help(std::FILE* out) {
  std::fputs(k_synopsis, out);
  std::fputs("Compiles the YQTB document FILE (Shift_JIS or UTF-8 text) into a framed HTML site:\n"
             "FILE's folder/output/index.html and output/html/, filled from the templates beside FILE.\n\nOptions:\n",
             out);
  for (unsigned i = 0; i < g_batch_option_count; ++i) {
    const t_option& option = g_batch_options[i];
    char left[40];
    std::snprintf(left, sizeof left, "%c%c%c --%s%s%s", option.short_name ? '-' : ' ',
                  option.short_name ? option.short_name : ' ', option.short_name ? ',' : ' ', option.long_name,
                  option.value_name && !optional_value(option) ? " " : "",
                  option.value_name ? option.value_name : "");
    // A wide left column puts the help on a line of its own.
    if (std::strlen(left) > 22) std::fprintf(out, "  %s\n  %-22s %s\n", left, "", option.help);
    else std::fprintf(out, "  %-22s %s\n", left, option.help);
  }
  std::fputs("\nLong options take their value as --opt=V or --opt V; options may also follow FILE;\n"
             "\"--\" ends the options (yqtbc -- -book.yqtb).\n"
             "\nExample:\n  yqtbc --init mybook && yqtbc --watch --clean mybook/forest.yqtb\n"
             "\nExit status: 0 compiled without errors (warnings allowed), 1 errors were reported,\n"
             "2 the document cannot be opened or is no YQTB document, or the command line is wrong.\n"
             "\nThe source format, the templates and their markers, and every message with its fix:\n",
             out);
  t_string guide;
  format_guide_path(guide);
  n_files::print_text(out, "  %s (docs/format.md in the sources)\n", guide.chars());
}

void write_batch_version(std::FILE* out) {
  std::fputs("yqtbc " YQTB_VERSION "\n"
             "Copyright (c) 2026 the yqtb_html developers\n"
             "This is free software: there is NO WARRANTY, to the extent permitted by law.\n"
             "License: MIT <https://opensource.org/licenses/MIT>\n",
             out);
}

void write_batch_usage_error(std::FILE* err, const char* problem) {
  n_files::print_text(err, "yqtbc: %s\n", problem);
  std::fputs(k_synopsis, err);
  std::fputs("Try 'yqtbc --help' for more information.\n", err);
}

}  // namespace n_app::n_batch
