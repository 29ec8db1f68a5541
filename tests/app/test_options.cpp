// The option table of yqtbc: every option in each of its forms, options after
// the operand, "--", and the usage errors with the problem they name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch/options.h"
#include "files/os_names.h"
#include "support/file_bytes.h"
#include "support/language.h"

namespace {

using n_app::n_batch::t_batch_options;

// Outcome of one parse. The problem text is followed by the kept values, each introduced by "|",
// so one string comparison covers both.
struct t_parsed {
  bool failed = false;
  std::string problem;
  t_batch_options options;
};

// Takes the list by value because the parser needs writable, stable strings. The program name goes
// in first as argv[0], and all insertions into args are done before any data() pointer is taken.
t_parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "yqtbc");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // The closing null follows the convention of main() and is left out of the count, which comes
  // from args.size().
  argv.push_back(nullptr);
  t_parsed parsed;
  n_character::t_string problem;
  parsed.failed = n_app::n_batch::parse_batch_options_failed(static_cast<int>(args.size()), argv.data(), parsed.options, problem);
  parsed.problem = problem.text();
  // The arguments die with this call: keep what the pointers said.
  if (parsed.options.file) parsed.problem += "|file=" + std::string(parsed.options.file);
  // The kept values are appended in a fixed order, file, init, output, watch, clean, whatever the
  // order of the arguments. The rows of the tables rely on it.
  if (parsed.options.init) parsed.problem += "|init=" + std::string(parsed.options.init);
  if (parsed.options.output) parsed.problem += "|output=" + std::string(parsed.options.output);
  if (parsed.options.watch) parsed.problem += "|watch";
  if (parsed.options.clean) parsed.problem += "|clean";
  // These pointers lead into args, which is gone after the return, so they are cleared. The
  // numbers and flags in options stay usable by the caller.
  parsed.options.file = parsed.options.init = parsed.options.output = nullptr;
  return parsed;
}

// One command line that must parse, with the state it must leave behind.
struct t_accepted {
  std::vector<std::string> args;
  std::string kept;  // the operand and values, as parse() records them
  bool quiet, help, version;
};

// The rows also fix how words are consumed. A value is taken as it stands even if it starts with a
// dash, so "-o -q" writes to "-q" and leaves quiet off. Only the first "=" splits, so "--init=a=b"
// gives "a=b". Letters can be bundled, with a value-taking letter last, as in "-qo site". After
// "--" each word is an operand, a repeated --output keeps the last value, and help or version
// needs no FILE.
const t_accepted k_accepted[] = {
    {{"book.yqtb"}, "|file=book.yqtb", false, false, false},
    {{"-q", "book.yqtb"}, "|file=book.yqtb", true, false, false},
    {{"--quiet", "book.yqtb"}, "|file=book.yqtb", true, false, false},
    {{"book.yqtb", "-q"}, "|file=book.yqtb", true, false, false},
    {{"book.yqtb", "--quiet"}, "|file=book.yqtb", true, false, false},
    {{"--", "-dash.yqtb"}, "|file=-dash.yqtb", false, false, false},
    {{"-q", "--", "--quiet"}, "|file=--quiet", true, false, false},
    {{"-"}, "|file=-", false, false, false},
    {{"--init", "dir"}, "|init=dir", false, false, false},
    {{"--init=dir"}, "|init=dir", false, false, false},
    {{"--init=a=b"}, "|init=a=b", false, false, false},
    {{"--init", "-dir"}, "|init=-dir", false, false, false},
    {{"-q", "--init", "dir"}, "|init=dir", true, false, false},
    {{"-h"}, "", false, true, false},
    {{"--help"}, "", false, true, false},
    {{"-?"}, "", false, true, false},
    {{"book.yqtb", "-?"}, "|file=book.yqtb", false, true, false},
    {{"--", "-?"}, "|file=-?", false, false, false},
    {{"book.yqtb", "--help"}, "|file=book.yqtb", false, true, false},
    {{"-V"}, "", false, false, true},
    {{"--version"}, "", false, false, true},
    {{"-qV"}, "", true, false, true},
    {{"-Vh"}, "", false, true, true},
    {{"--watch", "book.yqtb"}, "|file=book.yqtb|watch", false, false, false},
    {{"-o", "site", "book.yqtb"}, "|file=book.yqtb|output=site", false, false, false},
    {{"-osite", "book.yqtb"}, "|file=book.yqtb|output=site", false, false, false},
    {{"-qo", "site", "book.yqtb"}, "|file=book.yqtb|output=site", true, false, false},
    {{"book.yqtb", "--output", "site"}, "|file=book.yqtb|output=site", false, false, false},
    {{"--output=site", "book.yqtb"}, "|file=book.yqtb|output=site", false, false, false},
    {{"-o", "a", "--output=b", "book.yqtb"}, "|file=book.yqtb|output=b", false, false, false},
    {{"-o", "-q", "book.yqtb"}, "|file=book.yqtb|output=-q", false, false, false},
    {{"book.yqtb", "--clean", "--watch", "-q"}, "|file=book.yqtb|watch|clean", true, false, false},
    {{"--init", "d", "--watch", "--help"}, "|init=d|watch", false, true, false},
};

TEST(BatchOptions, EveryFormIsAccepted) {
  for (const t_accepted& wanted : k_accepted) {
    std::string shown;
    for (const std::string& arg : wanted.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    t_parsed parsed = parse(wanted.args);
    EXPECT_FALSE(parsed.failed) << parsed.problem;
    // Equality also rules out a stray problem text, since that would stand before the first "|".
    EXPECT_EQ(parsed.problem, wanted.kept);
    EXPECT_EQ(parsed.options.quiet, wanted.quiet);
    EXPECT_EQ(parsed.options.help, wanted.help);
    EXPECT_EQ(parsed.options.version, wanted.version);
  }
}

// "/?" is the help where the system's own programs take it so (Windows);
// elsewhere it is a file's name, and so is anything longer.
TEST(BatchOptions, SlashQuestionMarkIsTheHelpOnlyOnWindows) {
  t_parsed slash = parse({"/?"});
  EXPECT_FALSE(slash.failed) << slash.problem;
  // The expectation follows the platform constant: where it is true the word turns on help and
  // leaves no operand, elsewhere it becomes the FILE and help stays off.
  EXPECT_EQ(slash.options.help, n_files::k_os_slash_help);
  EXPECT_EQ(slash.problem, n_files::k_os_slash_help ? "" : "|file=/?");
  t_parsed longer = parse({"/?x"});
  EXPECT_FALSE(longer.options.help);
  EXPECT_EQ(longer.problem, "|file=/?x");
  // After "--" the word is an operand on every platform.
  t_parsed after_end = parse({"--", "/?"});
  EXPECT_FALSE(after_end.options.help);
  EXPECT_EQ(after_end.problem, "|file=/?");
}

// One command line that must fail, with the exact message it must give.
struct t_refused {
  std::vector<std::string> args;
  const char* problem;
};

const t_refused k_refused[] = {
    {{}, "no FILE given"},
    {{"-q"}, "no FILE given"},
    {{"--"}, "no FILE given"},
    {{""}, "FILE is an empty name"},
    {{"a.yqtb", "b.yqtb"}, "more than one FILE: 'a.yqtb' and 'b.yqtb'"},
    {{"--", "a", "-q"}, "more than one FILE: 'a' and '-q'"},
    {{"--bogus"}, "unknown option '--bogus'"},
    {{"book.yqtb", "--bogus"}, "unknown option '--bogus'"},
    {{"--bogus=1"}, "unknown option '--bogus'"},
    {{"--qu"}, "unknown option '--qu'"},
    {{"-x"}, "unknown option '-x'"},
    {{"-qx"}, "unknown option '-x'"},
    {{"---"}, "unknown option '---'"},
    {{"--init"}, "option '--init' needs a value"},
    {{"--init="}, "option '--init' needs a value"},
    {{"--init", ""}, "option '--init' needs a value"},
    {{"--quiet=yes"}, "option '--quiet' takes no value"},
    {{"--help=1"}, "option '--help' takes no value"},
    {{"--encoding=latin1", "book.yqtb"}, "invalid value 'latin1' for option '--encoding'"},
    {{"--encoding=utf8", "book.yqtb"}, "invalid value 'utf8' for option '--encoding'"},
    {{"--encoding", "book.yqtb"}, "invalid value 'book.yqtb' for option '--encoding'"},
    {{"--encoding=", "book.yqtb"}, "option '--encoding' needs a value"},
    {{"--init", "dir", "book.yqtb"}, "--init DIR takes no FILE: 'book.yqtb'"},
    {{"book.yqtb", "--init", "dir"}, "--init DIR takes no FILE: 'book.yqtb'"},
    {{"--help", "--bogus"}, "unknown option '--bogus'"},
    {{"--init", "d", "--watch"}, "option '--watch' cannot be used with --init"},
    {{"--clean", "--init=d"}, "option '--clean' cannot be used with --init"},
    {{"--watch=1", "book.yqtb"}, "option '--watch' takes no value"},
    {{"--open=1", "book.yqtb"}, "option '--open' takes no value"},
    {{"--serve=65536", "book.yqtb"}, "invalid value '65536' for option '--serve'"},
    {{"--serve=-1", "book.yqtb"}, "invalid value '-1' for option '--serve'"},
    {{"--serve=80a", "book.yqtb"}, "invalid value '80a' for option '--serve'"},
    {{"--serve=", "book.yqtb"}, "invalid value '' for option '--serve'"},
    // The port is taken only with "=": a word after --serve is an operand.
    {{"--serve", "8080", "book.yqtb"}, "more than one FILE: '8080' and 'book.yqtb'"},
    {{"--init", "d", "--serve"}, "option '--serve' cannot be used with --init"},
    {{"book.yqtb", "-o"}, "option '-o' needs a value"},
    {{"book.yqtb", "--output"}, "option '--output' needs a value"},
    {{"--output=", "book.yqtb"}, "option '--output' needs a value"},
    {{"-o", "", "book.yqtb"}, "option '-o' needs a value"},
    {{"--init", "d", "-o", "site"}, "option '--output' cannot be used with --init"},
    {{"a", "b", "--help"}, "more than one FILE: 'a' and 'b'"},
    {{"--jobs=0", "book.yqtb"}, "invalid value '0' for option '--jobs'"},
    {{"--jobs=65", "book.yqtb"}, "invalid value '65' for option '--jobs'"},
    {{"--jobs=-1", "book.yqtb"}, "invalid value '-1' for option '--jobs'"},
    {{"--jobs=2x", "book.yqtb"}, "invalid value '2x' for option '--jobs'"},
    {{"--jobs=99999999999", "book.yqtb"}, "invalid value '99999999999' for option '--jobs'"},
    {{"--jobs", "book.yqtb"}, "invalid value 'book.yqtb' for option '--jobs'"},
    {{"--jobs="}, "option '--jobs' needs a value"},
    {{"--init", "d", "--jobs=2"}, "option '--jobs' cannot be used with --init"},
    {{"--lang=fr", "book.yqtb"}, "invalid value 'fr' for option '--lang'"},
    {{"--explain", "YQ2031", "book.yqtb"}, "--explain CODE takes no FILE and no other mode: 'book.yqtb'"},
    {{"--explain=YQ2031", "--watch"}, "--explain CODE takes no FILE and no other mode: '--watch'"},
    {{"--explain=YQ2031", "--init=d"}, "--explain CODE takes no FILE and no other mode: '--init'"},
    {{"--lsp", "book.yqtb"}, "--lsp takes no FILE: 'book.yqtb'"},
    {{"--lsp", "-q"}, "option '--quiet' cannot be used with --lsp"},
    {{"--init", "d", "--lsp"}, "option '--init' cannot be used with --lsp"},
    {{"--lsp=1"}, "option '--lsp' takes no value"},
};

// Each argument list parses, and the field that value_of reads has the value given.
template <class T, class F>
void expect_values(const std::vector<std::pair<std::vector<std::string>, T>>& cases, F value_of) {
  // The trace shows the arguments in brackets, so an empty argument or one with spaces can still
  // be told apart in a failure message.
  for (const auto& [args, value] : cases) {
    std::string shown;
    for (const std::string& arg : args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    t_parsed parsed = parse(args);
    EXPECT_FALSE(parsed.failed) << parsed.problem;
    // value_of runs after parse() has cleared the string pointers, so it can read only the flags,
    // numbers and enumerations.
    EXPECT_EQ(value_of(parsed.options), value);
  }
}

TEST(BatchOptions, JobsTakesACountFromOneTo64) {
  // Without the option jobs is 0, a value that "--jobs=0" cannot produce because it is refused. A
  // leading zero does not mean octal: "064" is 64, not 52. A repeated option keeps the last count.
  expect_values<std::uint32_t>({{{"book.yqtb"}, 0},
                                {{"--jobs=1", "book.yqtb"}, 1},
                                {{"book.yqtb", "--jobs", "4"}, 4},
                                {{"--jobs=064", "book.yqtb"}, 64},
                                {{"--jobs=3", "--jobs=2", "book.yqtb"}, 2}},
                               [](const t_batch_options& o) { return o.jobs; });
}

TEST(BatchOptions, ServeTakesAPortOrNoneAndWatches) {
  // The lambda folds three fields into one number: -1 when not serving, the port when serving and
  // watching, and -2 when serving without watching. No row expects -2, so --serve failing to turn
  // on watch fails the test. A bare --serve gives port 0, also after "--serve=1", whose port it
  // replaces.
  expect_values<int>({{{"book.yqtb"}, -1},
                      {{"--serve", "book.yqtb"}, 0},
                      {{"book.yqtb", "--serve"}, 0},
                      {{"--serve=8080", "book.yqtb"}, 8080},
                      {{"--serve=0", "book.yqtb"}, 0},
                      {{"--serve=065535", "book.yqtb"}, 65535},
                      {{"--serve=1", "--serve", "book.yqtb"}, 0}},
                     [](const t_batch_options& o) { return o.serve && o.watch ? o.serve_port : o.serve ? -2 : -1; });
}

TEST(BatchOptions, EncodingTakesOneOfItsThreeNames) {
  // Names match without regard to case. The option is also allowed together with --init, and a
  // later "auto" undoes an earlier choice.
  expect_values<t_batch_options::e_encoding>(
      {{{"book.yqtb"}, t_batch_options::encoding_auto},
       {{"--encoding=auto", "book.yqtb"}, t_batch_options::encoding_auto},
       {{"--encoding=utf-8", "book.yqtb"}, t_batch_options::encoding_utf8},
       {{"book.yqtb", "--encoding", "UTF-8"}, t_batch_options::encoding_utf8},
       {{"--encoding=shift_jis", "book.yqtb"}, t_batch_options::encoding_shift_jis},
       {{"--encoding=Shift_JIS", "book.yqtb"}, t_batch_options::encoding_shift_jis},
       {{"--init", "dir", "--encoding=utf-8"}, t_batch_options::encoding_utf8},
       {{"--encoding=utf-8", "--encoding=auto", "book.yqtb"}, t_batch_options::encoding_auto}},
      [](const t_batch_options& o) { return o.encoding; });
}

TEST(BatchOptions, UsageErrorsNameTheirProblem) {
  n_test::t_language_scope english(n_messages::english);
  for (const t_refused& wanted : k_refused) {
    std::string shown;
    for (const std::string& arg : wanted.args) shown += " [" + arg + "]";
    SCOPED_TRACE(shown);
    t_parsed parsed = parse(wanted.args);
    EXPECT_TRUE(parsed.failed);
    std::string problem = parsed.problem.substr(0, parsed.problem.find('|'));
    EXPECT_EQ(problem, wanted.problem);
  }
}

// In Japanese, the default, each problem names the same pieces, in the order
// of its own text (UTF-8, as the program prints it).
TEST(BatchOptions, UsageErrorsNameTheirProblemInJapaneseToo) {
  auto utf8 = [](const char8_t* text) { return reinterpret_cast<const char*>(text); };
  const t_refused cases[] = {
      {{}, utf8(u8"FILE が指定されていません")},
      {{"--encoding=latin1", "book.yqtb"}, utf8(u8"オプション '--encoding' の値 'latin1' は正しくありません")},
      {{"--init", "d", "--watch"}, utf8(u8"オプション '--watch' は --init と一緒に使えません")},
      {{"--explain", "YQ2031", "book.yqtb"}, utf8(u8"--explain CODE は FILE もほかのモードも取りません：'book.yqtb'")},
  };
  for (const t_refused& wanted : cases) {
    t_parsed parsed = parse(wanted.args);
    EXPECT_TRUE(parsed.failed);
    EXPECT_EQ(parsed.problem.substr(0, parsed.problem.find('|')), wanted.problem);
  }
}

// A value that a row accepts, read from its value name: the first of
// "a|b|c", 1 for a count N, else any text.
std::string sample_value(const char* value_name) {
  std::string name = value_name;
  if (name == "N") return "1";
  // The brackets and "=" belong to the notation for an optional value, so a bare port number is
  // returned and the caller adds the "=".
  if (name == "[=PORT]") return "0";
  // Without a "|" the whole name is returned and serves as the text value itself.
  return name.substr(0, name.find('|'));
}

// Every row of the table can be written in each of its forms and is listed
// by --help.
TEST(BatchOptions, EveryRowParsesInEachFormAndIsInTheHelp) {
  std::FILE* help = std::tmpfile();
  ASSERT_NE(help, nullptr);
  n_app::n_batch::write_batch_help(help);
  std::rewind(help);
  std::string shown;
  for (int c; (c = std::fgetc(help)) != EOF;) shown.push_back(static_cast<char>(c));
  std::fclose(help);

  for (unsigned i = 0; i < n_app::n_batch::g_batch_option_count; ++i) {
    const n_app::n_batch::t_option& option = n_app::n_batch::g_batch_options[i];
    SCOPED_TRACE(option.long_name);
    EXPECT_NE(shown.find(std::string("--") + option.long_name), std::string::npos);
    std::string value = option.value_name ? sample_value(option.value_name) : "";
    std::vector<std::vector<std::string>> forms;
    std::string name = std::string("--") + option.long_name;
    bool optional = option.value_name && option.value_name[0] == '[';
    if (optional) {
      // The value is left out, or attached with "=".
      forms.push_back({name + "=" + value});
      forms.push_back({name});
    } else if (option.value_name) {
      forms.push_back({name + "=" + value});
      forms.push_back({name, value});
    } else {
      forms.push_back({name});
    }
    if (option.short_name) {
      std::string letter = std::string("-") + option.short_name;
      forms.push_back(option.value_name ? std::vector<std::string>{letter + value}
                                        : std::vector<std::string>{letter});
      if (option.value_name) forms.push_back({letter, value});
    }
    for (std::vector<std::string> form : forms) {
      // --explain CODE and --lsp are modes of their own.
      if (option.use == n_app::n_batch::t_option::explain || option.use == n_app::n_batch::t_option::lsp) {
        EXPECT_FALSE(parse(form).failed) << parse(form).problem;
        continue;
      }
      // An operand where the option's mode needs one.
      bool init = option.use == n_app::n_batch::t_option::init;
      if (!init) form.insert(form.begin(), "--init=d");
      t_parsed with_init = parse(form);
      if (!init) form.erase(form.begin());
      form.push_back("book.yqtb");
      t_parsed with_file = parse(form);
      bool accepted = !with_init.failed || !with_file.failed;
      EXPECT_TRUE(accepted) << with_init.problem << " / " << with_file.problem;
    }
  }
}

}  // namespace

namespace {

// The manual page and the bash completion know every option of the table.
TEST(BatchOptions, ManualPageAndCompletionNameEveryOption) {
  std::string page = n_test::read_bytes(YQTB_MAN_PAGE);
  std::string script = n_test::read_bytes(YQTB_COMPLETION);
  ASSERT_FALSE(page.empty());
  std::size_t list = script.find("options=\"");
  ASSERT_NE(list, std::string::npos) << "the completion has no list of options";
  // Skips the nine characters of options=" so that the list starts at its first word and runs to
  // the closing quote.
  list += 9;
  // The offered words, each between two spaces.
  std::string completion = " " + script.substr(list, script.find('"', list) - list) + " ";
  for (unsigned i = 0; i < n_app::n_batch::g_batch_option_count; ++i) {
    const n_app::n_batch::t_option& option = n_app::n_batch::g_batch_options[i];
    std::string name = option.long_name;
    // roff writes each dash of an option as \-.
    std::string in_roff = "\\-\\-";
    // Dashes inside the name are escaped as well, so a name "a-b" is looked for as \-\-a\-b.
    for (char c : name) in_roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(in_roff), std::string::npos) << "yqtbc.1 lacks --" << name;
    // The spaces on both sides demand a whole word, so an option that is merely the beginning of a
    // longer one does not count as listed.
    EXPECT_NE(completion.find(" --" + name + " "), std::string::npos) << "the completion lacks --" << name;
    if (option.short_name) {
      // The page must have the short form first on a .BR line, followed by a space; a mention in
      // running text is not enough.
      EXPECT_NE(page.find(std::string(".BR \\-") + option.short_name + " "), std::string::npos)
          << "yqtbc.1 lacks -" << option.short_name;
      EXPECT_NE(completion.find(std::string(" -") + option.short_name + " "), std::string::npos)
          << "the completion lacks -" << option.short_name;
    }
  }
}

}  // namespace
