// yqtbc's option table, its parser, the usage and help texts.
#include "app/batch/options.h"

#include <cstring>
#include <initializer_list>

#include "app/batch/notes.h"
#include "files/os_names.h"
#include "frame/characters.h"
#include "frame/text.h"
#include "system/terminal.h"

namespace n_app::n_batch {

namespace {

using n_character::t_string;
using n_character::text_len;

// Answers false, "not failed", because a flag cannot be wrong; the table's lambdas return this
// result as their own.
bool set_flag_failed(bool& flag) {
  flag = true;
  return false;
}

// Keeps the pointer, not a copy: the text must live as long as the options do. From
// parse_batch_options_failed it points into argv, for "-oout" at the third character of that
// argument.
bool set_text_failed(const char*& field, const char* value) {
  field = value;
  return false;
}

// The value's letters, compared without regard to case.
bool same_name(const char* value, const char* name) { return n_character::same_folded(value, name); }

// A value that matches no name leaves field as it was and answers true, which apply_failed turns
// into the "invalid value" line.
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
    // Checked after each digit, so n is at most 64 before the next multiplication and cannot
    // overflow, however long the text: "999999" ends at its second digit with n = 99. Leading
    // zeros are accepted.
    if (n > t_batch_options::k_max_jobs) return true;
  }
  // No digits at all also end here, as n is still 0. A zero must be refused because jobs == 0
  // stands for "from the hardware".
  if (n == 0) return true;
  field = n;
  return false;
}

// A map's name ends in .dot or .svg, in any case.
bool set_map_failed(const char*& field, const char* value) {
  std::size_t length = text_len(value);
  // The length test comes first, as the index length - 5 would wrap below 0 for a shorter text. A
  // name is needed before the ending: "a.svg" passes, ".dot" is too short, and "maps/.dot" has '/'
  // at index 4 and is refused.
  if (length < 5 || value[length - 5] == '/' || !(same_name(value + length - 4, ".dot") || same_name(value + length - 4, ".svg"))) {
    return true;
  }
  field = value;
  return false;
}

// A TCP port from 0 to 65535 (0: a free one); --serve alone is 0. It implies --watch.
bool set_serve_failed(t_batch_options& options, const char* value) {
  std::uint32_t n = 0;
  // Null means --serve without "=" and becomes port 0 below; an empty text means "--serve=" and is
  // refused.
  if (value && !*value) return true;
  for (const char* digit = value ? value : "0"; *digit; ++digit) {
    if (*digit < '0' || *digit > '9') return true;
    n = n * 10 + static_cast<std::uint32_t>(*digit - '0');
    // With n at most 65535 before each step, the next value is at most 655359, which fits 32 bits;
    // the cast to 16 bits below loses nothing.
    if (n > 65535) return true;
  }
  // Nothing is stored until the whole value has passed, so a refused port does not turn on serve
  // or watch.
  options.serve = true;
  options.watch = true;
  options.serve_port = static_cast<std::uint16_t>(n);
  return false;
}

}  // namespace

const t_option g_batch_options[] = {
    {'o', "output", "DIR", t_option::compile, n_messages::help_output,
     [](t_batch_options& o, const char* v) { return set_text_failed(o.output, v); }},
    {0, "clean", nullptr, t_option::compile, n_messages::help_clean,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.clean); }},
    {0, "watch", nullptr, t_option::compile, n_messages::help_watch,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.watch); }},
    {0, "jobs", "N", t_option::compile, n_messages::help_jobs,
     [](t_batch_options& o, const char* v) { return set_jobs_failed(o.jobs, v); }},
    {0, "check", nullptr, t_option::compile, n_messages::help_check,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.check); }},
    {0, "map", "FILE.dot|FILE.svg", t_option::compile, n_messages::help_map,
     [](t_batch_options& o, const char* v) { return set_map_failed(o.map, v); }},
    {0, "open", nullptr, t_option::compile, n_messages::help_open,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.open); }},
    {0, "serve", "[=PORT]", t_option::compile, n_messages::help_serve,
     [](t_batch_options& o, const char* v) { return set_serve_failed(o, v); }},
    {'q', "quiet", nullptr, t_option::batch, n_messages::help_quiet,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.quiet); }},
    {0, "diagnostics", "console|editor", t_option::compile_or_play, n_messages::help_diagnostics,
     [](t_batch_options& o, const char* v) { return set_diagnostics_failed(o.diagnostics, v); }},
    {0, "strict", nullptr, t_option::compile, n_messages::help_strict,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.strict); }},
    {0, "init", "DIR", t_option::init, n_messages::help_init,
     [](t_batch_options& o, const char* v) { return set_text_failed(o.init, v); }},
    {0, "encoding", "auto|utf-8|shift_jis", t_option::batch_or_play, n_messages::help_encoding,
     [](t_batch_options& o, const char* v) { return set_encoding_failed(o.encoding, v); }},
    {0, "lang", "ja|en", t_option::any, n_messages::help_lang,
     [](t_batch_options& o, const char* v) { return set_language_failed(o, v); }},
    {0, "explain", "CODE", t_option::explain, n_messages::help_explain,
     [](t_batch_options& o, const char* v) { return set_text_failed(o.explain, v); }},
    {0, "play", nullptr, t_option::compile_or_play, n_messages::help_play,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.play); }},
    {0, "lsp", nullptr, t_option::lsp, n_messages::help_lsp,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.lsp); }},
    {'h', "help", nullptr, t_option::any, n_files::k_os_slash_help ? n_messages::help_help_slash : n_messages::help_help,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.help); }},
    {'V', "version", nullptr, t_option::any, n_messages::help_version,
     [](t_batch_options& o, const char*) { return set_flag_failed(o.version); }},
};
// Taken from the array itself, so a new row needs no change here. It must stay in this file: the
// header declares the array without a size, where sizeof cannot be used.
const unsigned g_batch_option_count = sizeof g_batch_options / sizeof g_batch_options[0];

namespace {

// The value may be left out: it is taken only when attached with "=".
bool optional_value(const t_option& option) { return option.value_name && option.value_name[0] == '['; }

// The name need not end at length, since "=VALUE" may follow it. Lengths are compared first, so
// "out" does not find "output": abbreviations are unknown options, and upper case is not folded.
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

// Rows without a short form hold 0 and are passed over.
const t_option* find_short(char name) {
  for (unsigned i = 0; i < g_batch_option_count; ++i) {
    if (g_batch_options[i].short_name != 0 && g_batch_options[i].short_name == name) return &g_batch_options[i];
  }
  return nullptr;
}

// The problem line; answers true, the parse failed.
bool failed_with(t_string& problem, n_messages::e_message message, const char* first = nullptr,
                 const char* second = nullptr) {
  n_messages::t_arguments arguments;
  for (const char* piece : {first, second}) {
    if (piece) arguments.add(piece);
  }
  utf8_text(problem, message, arguments);
  return true;
}

class t_parser {
 public:
  t_parser(t_batch_options& options, t_string& problem) : m_options(options), m_problem(problem) {}

  // Applies one option written as shown (its text as the user typed it, up
  // to any "="); value is null when none was attached.
  bool apply_failed(const t_option& option, const char* shown, const char* value) {
    if (!option.value_name && value) return failed_with(m_problem, n_messages::option_takes_no_value, shown);
    if (option.value_name && !optional_value(option) && (!value || !*value)) {
      return failed_with(m_problem, n_messages::option_needs_value, shown);
    }
    if (option.apply_failed(m_options, value)) return failed_with(m_problem, n_messages::option_value_invalid, shown, value);
    if (!(option.use & t_option::init) && !m_compile_only) m_compile_only = &option;
    if (!(option.use & t_option::explain) && !m_not_explain) m_not_explain = &option;
    if (!(option.use & t_option::lsp) && !m_not_lsp) m_not_lsp = &option;
    if (!(option.use & t_option::play) && !m_not_play) m_not_play = &option;
    return false;
  }

  bool operand_failed(const char* text) {
    if (!*text) return failed_with(m_problem, n_messages::file_name_empty);
    if (m_options.file) return failed_with(m_problem, n_messages::several_files, m_options.file, text);
    m_options.file = text;
    return false;
  }

  // After every argument: the modes and the operand.
  bool finish_failed() {
    if (m_options.help || m_options.version) return false;
    if (m_options.lsp) {
      if (m_options.file) return failed_with(m_problem, n_messages::lsp_takes_no_file, m_options.file);
      if (m_not_lsp) return failed_with(m_problem, n_messages::option_not_with_lsp, m_not_lsp->long_name);
      return false;
    }
    if (m_options.explain) {
      if (m_options.file) return failed_with(m_problem, n_messages::explain_needs_one, m_options.file);
      if (m_not_explain) {
        t_string shown("--");
        shown.append(m_not_explain->long_name);
        return failed_with(m_problem, n_messages::explain_needs_one, shown.text());
      }
      return false;
    }
    if (m_options.init) {
      if (m_options.file) return failed_with(m_problem, n_messages::init_takes_no_file, m_options.file);
      if (m_compile_only) return failed_with(m_problem, n_messages::option_not_with_init, m_compile_only->long_name);
      return false;
    }
    if (m_options.play && m_not_play) {
      return failed_with(m_problem, n_messages::option_not_with_play, m_not_play->long_name);
    }
    if (!m_options.file) return failed_with(m_problem, n_messages::no_file);
    return false;
  }

 private:
  t_batch_options& m_options;
  t_string& m_problem;
  const t_option* m_compile_only = nullptr;  // the first option that needs a FILE
  const t_option* m_not_explain = nullptr;   // the first option that --explain does not take
  const t_option* m_not_lsp = nullptr;       // the first option that the language server takes not
  const t_option* m_not_play = nullptr;      // the first option that the player takes not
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
      if (!option) return failed_with(problem, n_messages::unknown_option, shown.chars());
      const char* value = *equals ? equals + 1 : nullptr;
      if (!value && option->value_name && !optional_value(*option) && i + 1 < argc) value = argv[++i];
      if (parser.apply_failed(*option, shown.chars(), value)) return true;
      continue;
    }
    for (const char* letter = arg + 1; *letter; ++letter) {
      const char short_shown[3] = {'-', *letter, 0};
      const t_option* option = find_short(*letter);
      if (!option) return failed_with(problem, n_messages::unknown_option, short_shown);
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

void format_guide_path(t_string& out, n_messages::e_language language) {
  const char* name = language == n_messages::english ? "format.en.md" : "format.md";
#ifdef YQTB_GUIDE_FOLDER
  n_files::join_os_path(out, YQTB_GUIDE_FOLDER, name);
#else
  t_string folder;
  if (n_files::program_folder_failed(folder)) out.assign(name);
  else n_files::join_os_path(out, folder.chars(), name);
#endif
}

namespace {

const char k_synopsis[] =
    "usage: yqtbc [OPTION]... FILE\n"
    "       yqtbc --init DIR [OPTION]...\n"
    "       yqtbc --explain CODE\n"
    "       yqtbc --play FILE\n"
    "       yqtbc --lsp\n";

// The message's text, each line after the first indented by indent spaces.
void put_indented(std::FILE* out, n_messages::e_message message, int indent,
                  const n_messages::t_arguments& arguments = n_messages::t_arguments()) {
  t_string text;
  utf8_text(text, message, arguments);
  for (const char* line = text.text();;) {
    const char* end = std::strchr(line, '\n');
    t_string piece;
    piece.assign(line, static_cast<std::uint32_t>(end ? end - line : std::strlen(line)));
    n_system::print_text(out, "%s\n", piece.text());
    if (!end) break;
    line = end + 1;
    n_system::print_text(out, "%*s", indent, "");
  }
}

}  // namespace

void write_batch_help(std::FILE* out) {
  std::fputs(k_synopsis, out);
  put_indented(out, n_messages::help_summary, 0);
  std::fputs("\n", out);
  put_indented(out, n_messages::help_options_heading, 0);
  for (unsigned i = 0; i < g_batch_option_count; ++i) {
    const t_option& option = g_batch_options[i];
    char left[40];
    std::snprintf(left, sizeof left, "%c%c%c --%s%s%s", option.short_name ? '-' : ' ',
                  option.short_name ? option.short_name : ' ', option.short_name ? ',' : ' ', option.long_name,
                  option.value_name && !optional_value(option) ? " " : "",
                  option.value_name ? option.value_name : "");
    // A wide left column puts the help on a line of its own.
    if (std::strlen(left) > 22) std::fprintf(out, "  %s\n  %-22s ", left, "");
    else std::fprintf(out, "  %-22s ", left);
    put_indented(out, option.help, 25);
  }
  std::fputs("\n", out);
  put_indented(out, n_messages::help_option_values, 0);
  std::fputs("\n", out);
  put_indented(out, n_messages::help_example_heading, 0);
  std::fputs("  yqtbc --init mybook && yqtbc --watch --clean mybook/forest.yqtb\n\n", out);
  put_indented(out, n_messages::help_exit_status, 0);
  std::fputs("\n", out);
  t_string japanese, english;
  format_guide_path(japanese, n_messages::japanese);
  format_guide_path(english, n_messages::english);
  put_indented(out, n_messages::help_guides, 0, n_messages::t_arguments().add(japanese.text()).add(english.text()));
}

void write_batch_version(std::FILE* out) {
  // YQTB_VERSION must be a string literal, as it is joined to its neighbours at compile time.
  std::fputs("yqtbc " YQTB_VERSION "\n"
             "Copyright (c) 2026 the yqtb_html developers\n"
             "This is free software: there is NO WARRANTY, to the extent permitted by law.\n"
             "License: MIT <https://opensource.org/licenses/MIT>\n",
             out);
}

void write_batch_usage_error(std::FILE* err, const char* problem) {
  n_system::print_text(err, "yqtbc: %s\n", problem);
  std::fputs(k_synopsis, err);
  say(err, n_messages::try_help);
}

}  // namespace n_app::n_batch
