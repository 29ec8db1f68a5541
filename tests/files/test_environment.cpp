// Tests of the process environment.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include "frame/win32/wide.h"
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files/environment.h"
#include "frame/allocator.h"
#include "support/temp_folder.h"

using n_character::t_string;
using n_files::t_environment;
using n_memory::t_allocator;

namespace {

std::string text(const t_string& s) { return s.text(); }

// A null-terminated NAME=VALUE table like environ.
class t_table {
 public:
  t_table(std::initializer_list<std::string> entries) : m_entries(entries) { rebuild(); }
  void add(const std::string& entry) {
    m_entries.push_back(entry);
    rebuild();
  }
  char* const* get() const { return m_pointers.data(); }

 private:
  void rebuild() {
    m_pointers.clear();
    for (std::string& e : m_entries) m_pointers.push_back(e.data());
    m_pointers.push_back(nullptr);
  }
  std::vector<std::string> m_entries;
  std::vector<char*> m_pointers;
};

std::vector<std::string> arguments_of(const t_environment& environment) {
  std::vector<std::string> out;
  for (const t_string& a : environment.arguments) out.push_back(text(a));
  return out;
}

// The variable's value, or "<absent>".
std::string variable(const t_environment& environment, const char* name) {
  const n_frame::t_text_property* child = environment.variables.find_child(name);
  return child ? text(child->value()) : "<absent>";
}

std::size_t variable_count(const t_environment& environment) {
  std::size_t n = 0;
  if (auto* index = environment.variables.children()) {
    for (auto* e = index->first(); e; e = index->next(e)) ++n;
  }
  return n;
}

const t_table k_no_variables{};

struct t_token_case {
  const char* line;
  std::vector<std::string> arguments;
};

TEST(EnvironmentTokens, CommandLinesGiveTheirArguments) {
  const t_token_case cases[] = {
      {"\"C:\\Program Files\\conv.exe\" \"D:\\my book.txt\" -x",
       {"C:\\Program Files\\conv.exe", "D:\\my book.txt", "-x"}},
      {"a 'b c' d", {"a", "b c", "d"}},
      {"a \"\" b", {"a"}},            // the empty quoted token ends the list
      {"a \"b c", {"a", "b c"}},      // never closed: up to the end
      {"a\"b c\"d", {"a\"b", "c\"d"}},  // quotes inside a bare token are ordinary
      {"\"a\"b 'c'd", {"a", "b", "c", "d"}},  // text after a closing quote starts a token
      {" \t a\t\tb  \t", {"a", "b"}},   // blanks skipped, trailing blanks end the list
      {"'it\"s' \"it's\"", {"it\"s", "it's"}},
      {"a 'b", {"a", "b"}},
      {"a \"", {"a"}},
      {"", {}},
      {"   ", {}},
      {nullptr, {}},
  };
  for (const t_token_case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(null)");
    t_environment environment(c.line, k_no_variables.get());
    EXPECT_EQ(arguments_of(environment), c.arguments);
  }
}

TEST(EnvironmentTokens, NextTokenReportsPositions) {
  struct {
    const char* line;
    std::uint32_t start;
    bool found;
    std::uint32_t token_start;
    std::uint32_t token_end;
  } const cases[] = {
      {"ab cd", 0, true, 0, 2},
      {"ab cd", 2, true, 3, 5},
      {"ab \"c d\" e", 3, true, 4, 7},  // end is the closing quote
      {"ab \"\"", 3, false, 4, 4},
      {"ab  ", 2, false, 4, 4},
      {"ab", 2, false, 2, 2},
      {"ab", 7, false, 7, 7},
      {nullptr, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line ? c.line : "(null)") + " from " + std::to_string(c.start));
    std::uint32_t start = c.start;
    std::uint32_t end = 99;
    EXPECT_EQ(t_environment::next_token(c.line, start, end), c.found);
    EXPECT_EQ(start, c.token_start);
    EXPECT_EQ(end, c.token_end);
  }
}

TEST(EnvironmentVariables, EntriesAreCutAtTheFirstEqualsAndTrimmed) {
  t_table table{"PATH=C:\\x;C:\\y",
                "A= b ",
                "X",
                "Path=lower",
                "EQ=a=b",
                " SPACED \t= v ",
                "=C:=C:\\dir",  // an empty name is never stored
                "  =blank name",
                "EMPTY=",
                "TWICE=1",
                "TWICE=2",
                "JP=\xE6\x97\xA5\xE6\x9C\xAC",  // UTF-8 in, CP932 stored
                "BAD=\xFF\xFE",                  // no UTF-8: left out
                "CJK4=\xF0\x9F\x98\x80"};        // no CP932 form: left out
  t_environment environment("prog", table.get());
  const struct {
    const char* name;
    std::string value;
  } expected[] = {
      {"PATH", "C:\\x;C:\\y"}, {"A", "b"},       {"X", ""},        {"Path", "lower"},
      {"EQ", "a=b"},           {"SPACED", "v"},  {"EMPTY", ""},    {"TWICE", "2"},
      {"JP", "\x93\xFA\x96\x7B"}, {"BAD", "<absent>"}, {"CJK4", "<absent>"}, {"path", "<absent>"},
  };
  for (const auto& e : expected) EXPECT_EQ(variable(environment, e.name), e.value) << e.name;
  EXPECT_EQ(environment.variables.find_child("PATH"), environment.variables.find_child("PATH"));
  EXPECT_NE(environment.variables.find_child("PATH"), environment.variables.find_child("Path"));
  EXPECT_TRUE(environment.variables.name().length() == 0 && environment.variables.value().length() == 0);
}

#ifndef _WIN32
// A temporary home folder; the table points HOME (and optionally
// XDG_CONFIG_HOME) at it.
class EnvironmentBuiltins : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_home.empty()); }
  void make_folder(const std::string& relative) {
    std::error_code error;
    std::filesystem::create_directories(m_home + "/" + relative, error);
    ASSERT_FALSE(error) << relative << ": " << error.message();
  }
  void write_file(const std::string& relative, const std::string& content) {
    m_temp.write(relative, content);
    ASSERT_TRUE(m_temp.exists(relative)) << relative;
  }
  // What the user-name query gives with the table's USER=table-user.
  static std::string expected_user() {
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_name && *entry->pw_name ? entry->pw_name : "table-user";
  }
  t_temp_folder m_temp{"yqtb-env"};
  const std::string m_home = m_temp.path();
};

TEST_F(EnvironmentBuiltins, QueriesWithoutUserDirsFile) {
  t_table table{"HOME=" + m_home, "USER=table-user", "ZARNIQENVS_USER=intruder", "ZARNIQENVS_HOME=kept"};
  t_environment environment("prog", table.get());

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(variable(environment, "ZARNIQENVS_CD"), cwd);
  // No documents or desktop folder: a process variable of that name stays as it was.
  EXPECT_EQ(variable(environment, "ZARNIQENVS_HOME"), "kept");
  EXPECT_EQ(variable(environment, "ZARNIQENVS_DESK"), "<absent>");
  EXPECT_EQ(variable(environment, "ZARNIQENVS_APPS"), m_home + "/.config");
  char host[260] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(variable(environment, "ZARNIQENVS_HOST"), host);
  EXPECT_EQ(variable(environment, "ZARNIQENVS_USER"), expected_user());

  // The fallback folders count once they exist.
  make_folder("Documents");
  make_folder("Desktop");
  environment.load("prog", table.get());
  EXPECT_EQ(variable(environment, "ZARNIQENVS_HOME"), m_home + "/Documents");
  EXPECT_EQ(variable(environment, "ZARNIQENVS_DESK"), m_home + "/Desktop");
}

TEST_F(EnvironmentBuiltins, UserDirsFileNamesTheFolders) {
  make_folder(".config");
  make_folder("Documents");
  make_folder("Desktop");
  struct {
    const char* file;
    std::string documents;  // "~" stands for the home folder
    std::string desktop;
  } const cases[] = {
      {"# written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "~/Dokumente", "~/Schreibtisch"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\r\nXDG_DESKTOP_DIR=\"$HOME\"\r\n", "/srv/docs", "~"},
      {"  XDG_DOCUMENTS_DIR = \"$HOME/with \\\"quote\\\" and \\$sign\"\n", "~/with \"quote\" and $sign",
       "~/Desktop"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/last\"\n", "~/last", "~/Desktop"},
      // Forms the file does not support fall back to the folders that exist.
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\nXDG_DESKTOP_DIR=\"$HOMEX/desk\"\n", "~/Documents", "~/Desktop"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\nXDG_DESKTOP_DIRX=\"/x\"\n#XDG_DESKTOP_DIR=\"/y\"\n", "~/Documents",
       "~/Desktop"},
      {"XDG_DOCUMENTS_DIR=$HOME/bare\nXDG_DESKTOP_DIR=\"\"\n", "~/Documents", "~/Desktop"},
      {"XDG_DOCUMENTS_DIR=\"/no/newline/at/end\"", "/no/newline/at/end", "~/Desktop"},
      {"", "~/Documents", "~/Desktop"},
  };
  t_table table{"HOME=" + m_home, "USER=table-user"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(".config/user-dirs.dirs", c.file);
    t_environment environment("prog", table.get());
    auto expand = [&](const std::string& value) { return value[0] == '~' ? m_home + value.substr(1) : value; };
    EXPECT_EQ(variable(environment, "ZARNIQENVS_HOME"), expand(c.documents));
    EXPECT_EQ(variable(environment, "ZARNIQENVS_DESK"), expand(c.desktop));
  }
}

TEST_F(EnvironmentBuiltins, ConfigFolderFromXdgConfigHome) {
  make_folder("cfg");
  write_file("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/from-cfg\"\n");
  t_table table{"HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/cfg"};
  t_environment environment("prog", table.get());
  EXPECT_EQ(variable(environment, "ZARNIQENVS_APPS"), m_home + "/cfg");
  EXPECT_EQ(variable(environment, "ZARNIQENVS_HOME"), m_home + "/from-cfg");

  // A relative XDG_CONFIG_HOME is not a configuration folder.
  t_table relative{"HOME=" + m_home, "XDG_CONFIG_HOME=cfg"};
  environment.load("prog", relative.get());
  EXPECT_EQ(variable(environment, "ZARNIQENVS_APPS"), m_home + "/.config");
  EXPECT_EQ(variable(environment, "ZARNIQENVS_HOME"), "<absent>");
}

TEST_F(EnvironmentBuiltins, FoldersAreConvertedOrLeftOut) {
  // A Japanese folder name arrives in CP932; one with a backslash or with no
  // CP932 form cannot be named inside the system.
  const std::string japanese = "/\xE6\x96\x87\xE6\x9B\xB8";  // 文書 in UTF-8
  make_folder(".config");
  make_folder("Desktop");  // configured but unusable: no fallback
  write_file(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME" + japanese +
                                           "\"\nXDG_DESKTOP_DIR=\"/a\\\\b\"\n");
  t_table table{"HOME=" + m_home};
  t_environment environment("prog", table.get());
  EXPECT_EQ(variable(environment, "ZARNIQENVS_HOME"), m_home + "/\x95\xB6\x8F\x91");
  EXPECT_EQ(variable(environment, "ZARNIQENVS_DESK"), "<absent>");

  t_table emoji{"HOME=" + m_home + "/\xF0\x9F\x98\x80"};
  environment.load("prog", emoji.get());
  EXPECT_EQ(variable(environment, "ZARNIQENVS_APPS"), "<absent>");
}

// The user-dirs file is read into a growing array: a failure there leaves
// the folder to the fallback and is never thrown (with no arguments, only
// the variables' index may throw).
TEST_F(EnvironmentBuiltins, ExhaustedMemoryWhileReadingUserDirsIsNotThrown) {
  make_folder(".config");
  make_folder("Documents");
  write_file(".config/user-dirs.dirs", std::string(5000, '#') + "\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  t_table table{"HOME=" + m_home};
  t_environment environment("", table.get());
  ASSERT_EQ(variable(environment, "ZARNIQENVS_HOME"), "/srv/docs");
  std::uint64_t before = t_allocator::allocations();
  environment.load("", table.get());
  std::uint64_t needed = t_allocator::allocations() - before;
  for (unsigned n = 1; n <= needed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    t_allocator::fail_nth(n);
    try {
      environment.load("", table.get());
      std::string documents = variable(environment, "ZARNIQENVS_HOME");
      EXPECT_TRUE(documents == "/srv/docs" || documents == m_home + "/Documents" || documents == "<absent>")
          << documents;
    } catch (const n_frame::t_exception& e) {
      EXPECT_EQ(e.kind(), 8);
    }
    t_allocator::fail_nth(0);
  }
}

#endif  // !_WIN32

TEST(EnvironmentLoad, SecondLoadRebuildsFromScratch) {
  t_table first{"ONLY_FIRST=1", "SHARED=first"};
  t_table second{"SHARED=second"};
  t_environment environment("prog a b c", first.get());
  ASSERT_EQ(arguments_of(environment), (std::vector<std::string>{"prog", "a", "b", "c"}));
  std::size_t builtins = variable_count(environment) - 2;

  environment.load("other", second.get());
  EXPECT_EQ(arguments_of(environment), std::vector<std::string>{"other"});
  EXPECT_EQ(variable(environment, "ONLY_FIRST"), "<absent>");
  EXPECT_EQ(variable(environment, "SHARED"), "second");
  EXPECT_EQ(variable_count(environment), builtins + 1);

  environment.load("", k_no_variables.get());
  EXPECT_EQ(environment.arguments.count(), 0u);
  EXPECT_EQ(variable(environment, "SHARED"), "<absent>");
}

TEST(EnvironmentLoad, DefaultTableIsTheProcessEnvironment) {
#ifdef _WIN32
  ASSERT_EQ(_wputenv_s(L"YQTB_ENV_PROBE", L" probe \u65E5\u672C "), 0);
  t_environment environment("prog");
  EXPECT_EQ(variable(environment, "YQTB_ENV_PROBE"), "probe \x93\xFA\x96\x7B");
  _wputenv_s(L"YQTB_ENV_PROBE", L"");
  environment.load("prog");
  EXPECT_EQ(variable(environment, "YQTB_ENV_PROBE"), "<absent>");
#else
  ASSERT_EQ(setenv("YQTB_ENV_PROBE", " probe value ", 1), 0);
  t_environment environment("prog");
  EXPECT_EQ(variable(environment, "YQTB_ENV_PROBE"), "probe value");
  unsetenv("YQTB_ENV_PROBE");
#endif
}

// Every allocation of a load may fail: the load either completes (the
// argument or variable concerned empty or left out) or throws the status of
// the container that could not grow; a later load is whole again.
TEST(EnvironmentLoad, ExhaustedMemoryThrowsOrLeavesOut) {
  t_table table{"A=1", "B=2", "C=3"};
  const char* line = "prog \"x y\" z";
  t_environment environment("", k_no_variables.get());
  std::uint64_t before = t_allocator::allocations();
  environment.load(line, table.get());
  std::uint64_t needed = t_allocator::allocations() - before;
  ASSERT_GT(needed, 0u);
  bool threw_array = false;
  bool threw_index = false;
  for (unsigned n = 1; n <= needed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    t_allocator::fail_nth(n);
    try {
      environment.load(line, table.get());
      EXPECT_LE(environment.arguments.count(), 3u);
    } catch (const n_frame::t_exception& e) {
      threw_array |= e.kind() == 1;
      threw_index |= e.kind() == 8;
      EXPECT_TRUE(e.kind() == 1 || e.kind() == 8) << "kind " << e.kind();
    }
    t_allocator::fail_nth(0);
  }
  EXPECT_TRUE(threw_array);
  EXPECT_TRUE(threw_index);
  environment.load(line, table.get());
  EXPECT_EQ(arguments_of(environment), (std::vector<std::string>{"prog", "x y", "z"}));
  EXPECT_EQ(variable(environment, "C"), "3");
}

#ifndef _WIN32
TEST(EnvironmentCommandLine, ArgumentsSurviveTheRoundTrip) {
  struct {
    std::vector<const char*> argv;
    const char* line;
    std::vector<std::string> arguments;  // CP932
  } const cases[] = {
      {{"/usr/bin/yqtb_html", "/home/me/my book.txt", "-x"},
       "/usr/bin/yqtb_html \"/home/me/my book.txt\" -x",
       {"/usr/bin/yqtb_html", "/home/me/my book.txt", "-x"}},
      {{"prog", "tab\there", "it's", "say \"hi\"", "a\"b"},
       "prog \"tab\there\" it's 'say \"hi\"' a\"b",
       {"prog", "tab\there", "it's", "say \"hi\"", "a\"b"}},
      {{"prog", "\"lead", "'lead"}, "prog '\"lead' \"'lead\"", {"prog", "\"lead", "'lead"}},
      // Both quotes and a blank: the double quotes travel as apostrophes.
      {{"prog", "it's \"x\"", "next"}, "prog \"it's 'x'\" next", {"prog", "it's 'x'", "next"}},
      // An empty argument ends the list on the way back.
      {{"prog", "", "after"}, "prog \"\" after", {"prog"}},
      {{"prog", "\xE6\x97\xA5 \xE6\x9C\xAC"}, "prog \"\x93\xFA \x96\x7B\"", {"prog", "\x93\xFA \x96\x7B"}},
      {{}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    t_string line;
    EXPECT_FALSE(n_files::make_command_line_failed(line, static_cast<int>(c.argv.size()), c.argv.data()));
    EXPECT_EQ(text(line), c.line);
    t_environment environment(line.chars(), k_no_variables.get());
    EXPECT_EQ(arguments_of(environment), c.arguments);
  }
}

TEST(EnvironmentCommandLine, UnconvertibleArgumentCutsTheLine) {
  const char* argv[] = {"prog", "good one", "\xFF", "lost"};
  t_string line;
  EXPECT_TRUE(n_files::make_command_line_failed(line, 4, argv));
  EXPECT_EQ(text(line), "prog \"good one\"");
}
#endif  // !_WIN32

#ifdef _WIN32
std::string cp932_of(const std::wstring& wide) {
  t_string out;
  EXPECT_FALSE(n_frame::from_wide_failed(out, wide.c_str())) << "no CP932 form";
  return text(out);
}

// The working folder, in and out of a temporary folder of its own.
class EnvironmentFolders : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = std::filesystem::current_path(); }
  void TearDown() override { std::filesystem::current_path(m_saved); }
  std::filesystem::path m_saved;
  t_temp_folder m_folder{"yqtb-env"};
};

// ZARNIQENVS_CD is the current directory in CP932: a Japanese folder keeps its
// second bytes 0x5C; a folder longer than 259 CP932 bytes is left out, as a
// failed query is, though the system holds it well inside its own limit.
TEST_F(EnvironmentFolders, CurrentDirectoryInCp932OrLeftOut) {
  namespace fs = std::filesystem;
  fs::path japanese = fs::path(m_folder.path()) / L"\u8868\u30BD";  // 表ソ
  ASSERT_TRUE(fs::create_directory(japanese));
  fs::current_path(japanese);
  t_table table{"ZARNIQENVS_CD=from the table"};
  t_environment environment("prog", table.get());
  EXPECT_EQ(variable(environment, "ZARNIQENVS_CD"), m_folder.path() + "\\\x95\x5C\x83\x5C");

  std::wstring eighty(80, L'\u3042');  // あ: one unit in UTF-16, two bytes in CP932
  fs::path one = fs::path(m_folder.path()) / eighty;
  fs::path two = one / eighty;
  ASSERT_TRUE(fs::create_directories(two));
  fs::current_path(one);
  environment.load("prog", table.get());
  std::string within = variable(environment, "ZARNIQENVS_CD");
  EXPECT_EQ(within, cp932_of(one.wstring()));
  EXPECT_LT(within.size(), 260u);
  fs::current_path(two);
  ASSERT_LT(two.wstring().size(), static_cast<std::size_t>(MAX_PATH - 2));
  ASSERT_GE(cp932_of(two.wstring()).size(), 260u);
  environment.load("prog", table.get());
  EXPECT_EQ(variable(environment, "ZARNIQENVS_CD"), "from the table");
}

// The shell's known folders and the two names come from the wide calls and
// replace variables of the same name.
TEST(EnvironmentQueries, KnownFoldersAndNamesReplaceTheTable) {
  t_table table{"ZARNIQENVS_USER=intruder", "ZARNIQENVS_HOST=elsewhere"};
  t_environment environment("prog", table.get());
  wchar_t name[260];
  DWORD size = 260;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(variable(environment, "ZARNIQENVS_USER"), cp932_of(name));
  size = 260;
  ASSERT_TRUE(GetComputerNameW(name, &size));
  EXPECT_EQ(variable(environment, "ZARNIQENVS_HOST"), cp932_of(name));
  const struct {
    const char* variable;
    const char* ends_with;
  } folders[] = {
      {"ZARNIQENVS_HOME", "\\Documents"},
      {"ZARNIQENVS_DESK", "\\Desktop"},
      {"ZARNIQENVS_APPS", "\\AppData\\Roaming"},
  };
  for (const auto& folder : folders) {
    std::string value = variable(environment, folder.variable);
    EXPECT_GE(value.size(), std::string(folder.ends_with).size()) << folder.variable;
    EXPECT_EQ(value.substr(value.size() - std::string(folder.ends_with).size()), folder.ends_with) << value;
    EXPECT_EQ(value[1], ':') << value;
  }
}

// The command line is the process's own, as the system keeps it.
TEST(EnvironmentCommandLine, IsTheProcessFullCommandLine) {
  t_string line;
  ASSERT_FALSE(n_files::make_command_line_failed(line, 0, nullptr));
  EXPECT_EQ(text(line), cp932_of(GetCommandLineW()));
  t_environment environment(line.chars(), k_no_variables.get());
  ASSERT_GE(environment.arguments.count(), 1u);
  std::string program = text(environment.arguments[0]);
  EXPECT_NE(program.find("test_files"), std::string::npos) << program;
}
#endif

}  // namespace
