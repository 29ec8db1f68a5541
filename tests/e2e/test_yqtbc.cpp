// End-to-end tests of yqtbc: the real program on real files in a temporary
// folder, its console lines and sites compared with the files under expected/.
// Literals here stay UTF-8: they are compared with the program's UTF-8 output.
//
// YQTB_E2E_UPDATE=1 makes the tests that own an expected file write it
// instead of comparing; every file written that way must be reviewed by hand.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "spawn.h"
#include "support/file_bytes.h"
#include "support/launcher.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using n_test::read_bytes;
using n_test::replace_all;
using n_test::split_lines;

const char k_placeholder[] = "@DIR@";
const char k_verdict_done[] = "== コンパイルを終了します ==";
const char k_verdict_aborted[] = "== 続行不可能なエラーによりコンパイルを中止します ==";

bool updating() {
  const char* value = std::getenv("YQTB_E2E_UPDATE");
  return value && std::strcmp(value, "1") == 0;
}

// As the shared write, making the file's folders first.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  n_test::write_bytes(path, bytes);
}

// Regular files below root, as sorted relative paths with "/".
std::vector<std::string> list_files(const fs::path& root) {
  std::vector<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string printable(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// Where two byte strings first differ, with some bytes of each from there.
std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::size_t from = at < 40 ? 0 : at - 40;
  std::ostringstream text;
  text << "sizes " << expected.size() << " and " << actual.size() << ", first difference at byte " << at
       << "\n  expected: ..." << printable(expected.substr(from, 120)) << "\n  actual:   ..."
       << printable(actual.substr(from, 120));
  return text.str();
}

enum class t_owner { compare, owns };

// Compares text with the expected file; an owner in update mode writes it instead.
void expect_file(const fs::path& expected, const std::string& actual, t_owner owner) {
  if (owner == t_owner::owns && updating()) {
    write_bytes(expected, actual);
    std::fprintf(stderr, "updated %s\n", expected.c_str());
    return;
  }
  ASSERT_TRUE(fs::exists(expected)) << expected << " is missing; run with YQTB_E2E_UPDATE=1 and review it";
  std::string wanted = read_bytes(expected);
  EXPECT_TRUE(wanted == actual) << expected << ": " << first_difference(wanted, actual);
}

// Compares the tree actual with expected file by file, byte for byte; a path
// in overrides is expected to hold those bytes instead. An owner in update
// mode replaces the expected tree.
void expect_tree(const fs::path& expected, const fs::path& actual, t_owner owner,
                 const std::map<std::string, std::string>& overrides = {}) {
  ASSERT_TRUE(fs::is_directory(actual)) << actual << " was not written";
  if (owner == t_owner::owns && updating()) {
    fs::remove_all(expected);
    for (const std::string& name : list_files(actual)) {
      fs::create_directories((expected / name).parent_path());
      fs::copy_file(actual / name, expected / name);
    }
    std::fprintf(stderr, "updated %s\n", expected.c_str());
    return;
  }
  std::vector<std::string> wanted = list_files(expected);
  std::vector<std::string> got = list_files(actual);
  ASSERT_FALSE(wanted.empty()) << expected << " is missing; run with YQTB_E2E_UPDATE=1 and review it";
  EXPECT_EQ(wanted, got) << "files of " << actual;
  for (const std::string& name : wanted) {
    if (!fs::exists(actual / name)) continue;
    auto planted = overrides.find(name);
    std::string want = planted != overrides.end() ? planted->second : read_bytes(expected / name);
    std::string have = read_bytes(actual / name);
    EXPECT_TRUE(want == have) << name << ": " << first_difference(want, have);
  }
}

struct t_result {
  int status = -1;  // exit status, or 128 + signal; -1 when the program could not be started
  std::string out;
  std::string err;
};

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

int wait_status(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Runs yqtbc with arguments in the folder cwd, standard input /dev/null,
// standard output and standard error into pipes.
t_result run_yqtbc(std::vector<std::string> args, const fs::path& cwd) {
  int out = -1, err = -1;
  pid_t pid = spawn_yqtbc(args, cwd, out, err);
  if (pid < 0) return {};
  t_result result;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (pid > 0 && open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char block[4096];
      ssize_t got = read(fds[i].fd, block, sizeof block);
      if (got > 0) {
        sinks[i]->append(block, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (pid > 0) result.status = wait_status(pid);
  return result;
}

// Runs yqtbc with a pseudo-terminal as its standard streams (output without
// post-processing, so that the bytes are the program's own).
t_result run_yqtbc_on_terminal(std::vector<std::string> args, const fs::path& cwd) {
  args.insert(args.begin(), YQTBC);
  args = target_command(std::move(args));
  std::vector<char*> argv = argv_of(args);
  std::string folder = cwd.string();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    termios mode;
    if (tcgetattr(1, &mode) == 0) {
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(1, TCSANOW, &mode);
    }
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  t_result result;
  if (pid < 0) return result;
  for (;;) {
    char block[4096];
    ssize_t got = read(master, block, sizeof block);
    if (got > 0) {
      result.out.append(block, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed the terminal
    }
  }
  close(master);
  result.status = wait_status(pid);
  return result;
}

// The lines a terminal shows for these bytes: CR returns to the start of the
// line, ESC [ K erases to its end, LF moves to a new line.
std::vector<std::string> rendered_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') {
      cursor = 0;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
      cursor = 0;
    } else if (c == '\x1b' && i + 2 < bytes.size() && bytes[i + 1] == '[' && bytes[i + 2] == 'K') {
      line.resize(cursor);
      i += 2;
    } else {
      if (cursor < line.size()) line[cursor] = c;
      else line.push_back(c);
      ++cursor;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class Yqtbc : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  // A copy of the example book in the folder name of the temporary folder.
  fs::path place_example(const std::string& name = "forest") {
    fs::path folder = m_dir / name;
    fs::create_directories(folder);
    fs::copy(YQTB_EXAMPLE_BOOK, folder, fs::copy_options::recursive);
    return folder;
  }

  // The shared templates, then the files of cases/<name>, in folder <name>.
  fs::path place_case(const std::string& name) {
    fs::path folder = m_dir / name;
    fs::create_directories(folder);
    fs::copy(fs::path(YQTB_E2E_CASES) / "templates", folder, fs::copy_options::recursive);
    fs::copy(fs::path(YQTB_E2E_CASES) / name, folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return folder;
  }

  // The program's output with the temporary folder replaced by the placeholder.
  std::string neutral(const std::string& out) const { return replace_all(out, m_dir.string(), k_placeholder); }
  std::string concrete(const std::string& text) const { return replace_all(text, k_placeholder, m_dir.string()); }

  static fs::path expected(const std::string& relative) { return fs::path(YQTB_E2E_EXPECTED) / relative; }

  t_temp_folder m_temp{"yqtbc-e2e"};
  const fs::path m_dir = m_temp.path().empty() ? fs::path() : fs::canonical(m_temp.path());
};

// Every console line is a finished line: nothing of the in-place status lines.
void expect_no_status_lines(const std::string& out) {
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find("行目を読み込み中"), std::string::npos);
  EXPECT_EQ(out.find("作成中"), std::string::npos);
  EXPECT_EQ(out.find("処理中"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Books compiled from an absolute path: console lines, exit status and site.

struct t_book_case {
  const char* name;      // folder under expected/ and the temporary folder
  bool example;          // the example book, else cases/templates + cases/<name>
  const char* document;  // file to compile, in that folder
  const char* omit;      // a file removed from the folder before the compile, or null
  int status;
  bool site;  // whether output/ is written
  std::vector<const char*> blocked = {};  // paths below the folder made folders, so no file can be saved there
};

const t_book_case k_books[] = {
    {"forest", true, "forest.yqtb", nullptr, 0, true},
    // Unknown property, repeated property, keep on a labelled page, missing
    // picture, an icon whose folder is missing in the site, no cover template.
    {"warnings", false, "book.yqtb", "template_top.html", 0, true},
    // Reading and page-rule errors, a warning among them: nothing is written.
    {"errors", false, "book.yqtb", nullptr, 1, false},
    // A jump into another chapter: the label check fails, nothing is written.
    {"labels", false, "book.yqtb", nullptr, 1, false},
    // Errors of every stage in one compile: reading (a second jump, a label
    // used twice in one chapter), the page rules after that page, and the
    // label check (missing labels, named at their "@" lines).
    {"one_compile", false, "book.yqtb", nullptr, 1, false},
    // No page at all: the nothing-to-output internal error.
    {"empty", false, "book.yqtb", nullptr, 1, false},
    // A page template that does not exist: that page alone is missing.
    {"template_missing", false, "book.yqtb", nullptr, 1, true},
    // A warning longer than a console line: cut at 1023 bytes, and the
    // character cut in half shows as U+FFFD.
    {"long_message", false, "book.yqtb", nullptr, 0, true},
    // A page and index.html that cannot be saved: the other pages are
    // written, and the output ends before the cover's menu.
    {"unwritable", false, "book.yqtb", nullptr, 1, true, {"output/html/page00000002.html", "output/index.html"}},
    // Endings ($end): in the middle of a chapter, with choices (a warning),
    // on a chapter's last page: no next link of either kind.
    {"endings", false, "book.yqtb", nullptr, 0, true},
};

void PrintTo(const t_book_case& book, std::ostream* out) { *out << book.name; }

class Books : public Yqtbc, public ::testing::WithParamInterface<t_book_case> {};

// Each book twice: its pages written by the compile's thread alone, and by
// the workers of the default.
TEST_P(Books, ConsoleLinesExitStatusAndSite) {
  const t_book_case& book = GetParam();
  for (bool serial : {true, false}) {
    SCOPED_TRACE(serial ? "--jobs 1" : "the default jobs");
    std::error_code ignored;
    fs::remove_all(m_dir / book.name, ignored);
    fs::path folder = book.example ? place_example(book.name) : place_case(book.name);
    if (book.omit) {
      ASSERT_TRUE(fs::remove(folder / book.omit));
    }
    for (const char* blocked : book.blocked) fs::create_directories(folder / blocked);

    std::vector<std::string> args = {(folder / book.document).string()};
    if (serial) args.insert(args.begin(), {"--jobs", "1"});
    t_result run = run_yqtbc(args, m_dir);

    EXPECT_EQ(run.status, book.status) << run.out;
    EXPECT_EQ(run.err, "");
    expect_no_status_lines(run.out);
    expect_file(expected(std::string(book.name) + "/stdout.txt"), neutral(run.out), t_owner::owns);
    if (book.site) {
      expect_tree(expected(std::string(book.name) + "/output"), folder / "output", t_owner::owns);
    } else {
      EXPECT_FALSE(fs::exists(folder / "output"));
    }
  }
}

// The same books in English: the console keeps its structure line for line
// (stdout.en.txt beside stdout.txt), the status and the site are the same.
TEST_P(Books, InEnglishTheSameLinesAndTheSameSite) {
  const t_book_case& book = GetParam();
  fs::path folder = book.example ? place_example(book.name) : place_case(book.name);
  if (book.omit) {
    ASSERT_TRUE(fs::remove(folder / book.omit));
  }
  for (const char* blocked : book.blocked) fs::create_directories(folder / blocked);
  t_result run = run_yqtbc({"--lang=en", (folder / book.document).string()}, m_dir);
  EXPECT_EQ(run.status, book.status) << run.out;
  EXPECT_EQ(run.err, "");
  std::string english = neutral(run.out);
  expect_file(expected(std::string(book.name) + "/stdout.en.txt"), english, t_owner::owns);
  EXPECT_EQ(split_lines(english).size(), split_lines(read_bytes(expected(std::string(book.name) + "/stdout.txt"))).size());
  if (book.site) {
    expect_tree(expected(std::string(book.name) + "/output"), folder / "output", t_owner::compare);
  } else {
    EXPECT_FALSE(fs::exists(folder / "output"));
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, Books, ::testing::ValuesIn(k_books),
                         [](const ::testing::TestParamInfo<t_book_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The story: --check after the verdict, --map where the author names it.

// The Windows program under Wine (scripts/wine-e2e): no Graphviz there, and a
// dot of the tests is a Windows program (windows_map.sh).
bool under_wine() {
  const char* launcher = std::getenv("YQTB_TARGET_LAUNCHER");
  return launcher && std::strstr(launcher, "wine-e2e");
}

void expect_usage_error(const std::vector<std::string>& args, const fs::path& cwd, const std::string& problem);

// Runs yqtbc with PATH set to path for its run.
t_result run_yqtbc_with_path(const std::vector<std::string>& args, const fs::path& cwd, const std::string& path) {
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", path.c_str(), 1);
  t_result run = run_yqtbc(args, cwd);
  setenv("PATH", saved.c_str(), 1);
  return run;
}

// Every finding: a page passed by an ending, a next link into a label, a
// choice and a jump to their own page; the plain compile's console stays the
// same up to its verdict, -q keeps the warnings and the summary.
TEST_F(Yqtbc, CheckWarnsAfterTheVerdictAndSumsUpTheStory) {
  fs::path folder = place_case("story");
  t_result plain = run_yqtbc({(folder / "book.yqtb").string()}, m_dir);
  t_result checked = run_yqtbc({"--check", (folder / "book.yqtb").string()}, m_dir);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.err, "");
  expect_file(expected("story/stdout.txt"), neutral(checked.out), t_owner::owns);
  EXPECT_EQ(plain.status, 0);
  // The story comes after the verdict, and the site's address after it.
  std::vector<std::string> plain_lines = split_lines(plain.out);
  ASSERT_GE(plain_lines.size(), 2u);
  const std::string address = plain_lines.back();
  EXPECT_EQ(address.rfind("file://", 0), 0u) << address;
  plain_lines.pop_back();
  EXPECT_EQ(plain_lines.back(), k_verdict_done);
  std::string up_to_verdict;
  for (const std::string& line : plain_lines) up_to_verdict += line + "\n";
  EXPECT_EQ(checked.out.compare(0, up_to_verdict.size(), up_to_verdict), 0) << plain.out;
  EXPECT_EQ(split_lines(checked.out).back(), address);

  // The editor form: the same findings as FILE:LINE:COLUMN: warning: TEXT, after the verdict, then the summary.
  t_result editor = run_yqtbc({"--check", "--diagnostics=editor", (folder / "book.yqtb").string()}, m_dir);
  EXPECT_EQ(editor.status, 0);
  expect_file(expected("story/editor.txt"), neutral(editor.out), t_owner::owns);

  t_result quiet = run_yqtbc({"-q", "--check", (folder / "book.yqtb").string()}, m_dir);
  std::string wanted;
  for (const std::string& line : split_lines(checked.out)) {
    if (line.rfind("警告[", 0) == 0 || line == k_verdict_done || line.rfind("ストーリー：", 0) == 0) wanted += line + "\n";
  }
  EXPECT_EQ(quiet.out, wanted);
}

// The map of the example book: DOT text as expected, beside the book where
// named so, or in another folder with its links to the site still right;
// the site stays byte for byte the same.
TEST_F(Yqtbc, MapOfTheExampleBook) {
  fs::path folder = place_example();
  t_result dot = run_yqtbc({"--map", "forest.dot", "forest.yqtb"}, folder);
  EXPECT_EQ(dot.status, 0) << dot.out << dot.err;
  EXPECT_EQ(dot.err, "");
  expect_file(expected("forest/stdout.txt"), neutral(dot.out), t_owner::compare);
  expect_file(expected("forest/map.dot"), read_bytes(folder / "forest.dot"), t_owner::owns);
  expect_tree(expected("forest/output"), folder / "output", t_owner::compare);

  fs::create_directories(m_dir / "maps");
  t_result elsewhere = run_yqtbc({(folder / "forest.yqtb").string(), "--map=maps/forest.DOT"}, m_dir);
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  std::string moved = read_bytes(m_dir / "maps" / "forest.DOT");
  EXPECT_NE(moved.find("URL=\"../forest/output/html/page00000001.html\""), std::string::npos) << moved;
  EXPECT_EQ(replace_all(moved, "../forest/output/html/", "output/html/"), read_bytes(folder / "forest.dot"));

  if (under_wine()) return;
  t_result svg = run_yqtbc({"--map", "forest.svg", "forest.yqtb"}, folder);
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.err, "");
  std::string laid_out = read_bytes(folder / "forest.svg");
  EXPECT_EQ(laid_out.rfind("<?xml", 0), 0u) << laid_out.substr(0, 200);
  EXPECT_NE(laid_out.find("<svg"), std::string::npos);
  EXPECT_NE(laid_out.find("xlink:href=\"output/html/page00000010.html\""), std::string::npos);
  EXPECT_NE(laid_out.find("第二章　湖"), std::string::npos);
  std::vector<std::string> book_files = list_files(folder);
  for (const std::string& name : book_files) {
    EXPECT_TRUE(name.rfind("output/", 0) == 0 || fs::exists(fs::path(YQTB_EXAMPLE_BOOK) / name) ||
                name == "forest.dot" || name == "forest.svg")
        << name << " was written into the book's folder";
  }
}

// Without Graphviz an SVG map is a clear error naming the package (under
// Wine, where Graphviz for Windows is got) and the DOT form; a dot in a
// relative folder of PATH is never run; a dot that fails leaves the old map.
// The site is written all the same.
TEST_F(Yqtbc, SvgMapWithoutGraphvizIsAClearError) {
  fs::path folder = place_example();
  if (under_wine()) {
    t_result run = run_yqtbc({"--lang=en", "--map", "forest.svg", "forest.yqtb"}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "yqtbc: an SVG map needs Graphviz's dot.exe, which is not on PATH: install Graphviz for Windows from "
                       "https://graphviz.org/download/ and add its bin folder to PATH, or write the map as DOT text "
                       "(--map FILE.dot); forest.svg is not written\n");
    EXPECT_FALSE(fs::exists(folder / "forest.svg"));
    EXPECT_TRUE(fs::exists(folder / "output" / "index.html"));
    return;
  }
  fs::create_directories(folder / "bin");
  for (const fs::path& fake : {folder / "dot", folder / "bin" / "dot"}) {
    n_test::write_bytes(fake, "#!/bin/sh\necho planted >&2\nexit 3\n");
    fs::permissions(fake, fs::perms::owner_all);
  }
  t_result missing = run_yqtbc_with_path({"--lang=en", "--map", "forest.svg", "forest.yqtb"}, folder, ".::bin");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "yqtbc: an SVG map needs Graphviz's dot, which is not on PATH: install the package graphviz, "
                         "or write the map as DOT text (--map FILE.dot); forest.svg is not written\n");
  EXPECT_FALSE(fs::exists(folder / "forest.svg"));
  expect_tree(expected("forest/output"), folder / "output", t_owner::compare);

  n_test::write_bytes(folder / "forest.svg", "the old map");
  t_result failing = run_yqtbc_with_path({"--map", "forest.svg", "forest.yqtb"}, folder, (folder / "bin").string());
  EXPECT_EQ(failing.status, 1);
  // In Japanese, the default here.
  EXPECT_EQ(failing.err, "planted\nyqtbc: Graphviz の dot が終了コード 3 で終わりました。地図 forest.svg は書き出しません\n");
  EXPECT_EQ(read_bytes(folder / "forest.svg"), "the old map");
}

struct t_dot_stub {
  const char* name;
  const char* script;  // the dot first on PATH, after "#!/bin/sh"
  const char* err;     // what yqtbc says, after what the stub says itself
};

const char k_not_svg[] = "yqtbc: Graphviz's dot gave no SVG document; the map forest.svg is not written\n";
const char k_too_long[] =
    "yqtbc: Graphviz's dot did not finish within 2 s and was ended; the map forest.svg is not written\n";

const t_dot_stub k_dot_stubs[] = {
    {"reads, then never ends", "cat >/dev/null\nexec sleep 600\n", k_too_long},
    {"never reads", "exec sleep 600\n", k_too_long},
    {"writes without end", "cat >/dev/null\nexec yes '<svg>'\n", k_too_long},
    {"prints no SVG", "cat >/dev/null\necho 'this is no picture'\n", k_not_svg},
    {"stops in the middle", "cat >/dev/null\nprintf '<?xml version=\"1.0\"?>\\n<svg width=\"8pt\">\\n<g>'\n", k_not_svg},
    {"an HTML page", "cat >/dev/null\necho '<html><svg></svg></html>'\n", k_not_svg},
    {"crashes", "cat >/dev/null\nkill -SEGV $$\n",
     "yqtbc: Graphviz's dot crashed (signal 11, Segmentation fault); the map forest.svg is not written\n"},
    {"runs out of memory", "cat >/dev/null\necho 'out of memory' >&2\nexit 1\n",
     "out of memory\nyqtbc: Graphviz's dot ended with status 1; the map forest.svg is not written\n"},
};

// A dot that hangs, lies or crashes: said as such, status 1, the old map
// left, the site written all the same; a dot that never ends is ended at its
// deadline (here 1.5 s, by the test hook; a minute and more for a user).
TEST_F(Yqtbc, DotThatHangsLiesOrCrashesWritesNoMap) {
  if (under_wine()) GTEST_SKIP() << "the stand-ins are shell scripts; yqtbc.exe's are windows_map.sh's";
  fs::path folder = place_example();
  fs::path bin = folder / "bin";
  fs::create_directories(bin);
  setenv("YQTB_MAP_DEADLINE_MS", "1500", 1);
  for (const t_dot_stub& c : k_dot_stubs) {
    SCOPED_TRACE(c.name);
    n_test::write_bytes(bin / "dot", std::string("#!/bin/sh\n") + c.script);
    fs::permissions(bin / "dot", fs::perms::owner_all);
    n_test::write_bytes(folder / "forest.svg", "the old map");
    auto started = std::chrono::steady_clock::now();
    t_result run =
        run_yqtbc_with_path({"--lang=en", "-q", "--map", "forest.svg", "forest.yqtb"}, folder, bin.string() + ":/usr/bin:/bin");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(read_bytes(folder / "forest.svg"), "the old map");
    EXPECT_TRUE(fs::exists(folder / "output" / "index.html"));
  }
  // An SVG document with the prolog Graphviz writes is the map, as it is.
  const std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
      " \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<!-- Generated by a stub -->\n"
      "<svg width=\"8pt\" height=\"8pt\" xmlns=\"http://www.w3.org/2000/svg\">\n</svg>\n";
  n_test::write_bytes(folder / "map.svg.txt", svg);
  n_test::write_bytes(bin / "dot", "#!/bin/sh\ncat >/dev/null\ncat '" + (folder / "map.svg.txt").string() + "'\n");
  t_result laid_out = run_yqtbc_with_path({"-q", "--map", "forest.svg", "forest.yqtb"}, folder, bin.string() + ":/usr/bin:/bin");
  EXPECT_EQ(laid_out.status, 0) << laid_out.err;
  EXPECT_EQ(read_bytes(folder / "forest.svg"), svg);
  unsetenv("YQTB_MAP_DEADLINE_MS");
}

// A map that would replace the document or a template, or land in the site,
// is a usage error: nothing is written, the book stays as it was.
TEST_F(Yqtbc, MapOverTheBookIsAUsageError) {
  fs::path folder = place_example();
  fs::copy_file(folder / "forest.yqtb", folder / "story.dot");
  fs::create_symlink("template_page.html", folder / "page.dot");
  fs::create_directories(m_dir / "published");
  fs::create_directory_symlink(m_dir / "published", folder / "public");
  std::string site = (folder / "output").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--map", "story.dot", "story.dot"}, "--map story.dot would replace the document"},
      {{"--map", "./story.dot", "story.dot"}, "--map ./story.dot would replace the document"},
      {{"--map", "page.dot", "forest.yqtb"}, "--map page.dot would replace the template template_page.html"},
      {{"--map", "output/html/map.svg", "forest.yqtb"},
       "--map output/html/map.svg lies in the site's folder " + site + ", which the compile writes"},
      {{"--map", "public/map.dot", "-o", "public", "forest.yqtb"},
       "--map public/map.dot lies in the site's folder " + (folder / "public").string() + ", which the compile writes"},
      {{"--map", "../published/map.dot", "-o", "public", "forest.yqtb"},
       "--map ../published/map.dot lies in the site's folder " + (folder / "public").string() + ", which the compile writes"},
  };
  std::string document = read_bytes(folder / "story.dot");
  for (const auto& [args, problem] : cases) {
    expect_usage_error(args, folder, problem);
    EXPECT_EQ(read_bytes(folder / "story.dot"), document);
    EXPECT_FALSE(fs::exists(folder / "output"));
    EXPECT_TRUE(fs::is_empty(m_dir / "published"));
  }
  EXPECT_EQ(read_bytes(folder / "template_page.html"), read_bytes(fs::path(YQTB_EXAMPLE_BOOK) / "template_page.html"));
  // A page's own template is known once the book is read: the site is
  // written, the map is not.
  n_test::write_bytes(folder / "chapter.dot", read_bytes(folder / "template_page.html"));
  n_test::write_bytes(folder / "forest.yqtb", "$template=chapter.dot\n" + read_bytes(folder / "forest.yqtb"));
  t_result run = run_yqtbc({"--lang=en", "-q", "--map", "chapter.dot", "forest.yqtb"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "yqtbc: the map chapter.dot is not written: it would replace " + (folder / "chapter.dot").string() +
                         ", which the book uses\n");
  EXPECT_EQ(read_bytes(folder / "chapter.dot"), read_bytes(folder / "template_page.html"));
  EXPECT_TRUE(fs::exists(folder / "output" / "index.html"));
}

// A book too large for one layout: its DOT text is the whole graph, written
// as it is made; its SVG map an overview of its parts and a map per part,
// each laid out by a dot of its own. Every page is a node of one part that
// links to its page; a link into another part (the chapter links here)
// opens that part's map; each part links back to the overview. The site is
// the same as without a map.
TEST_F(Yqtbc, TheMapOfALargeBookIsAnOverviewOfItsPartsEachLaidOutOnItsOwn) {
  fs::path book = m_dir / "big";
  std::string generate = "python3 '" + std::string(YQTB_BENCH_GEN) + "' --pages 900 --chapters 3 --seed 36 --out '" +
                         book.string() + "' >/dev/null";
  if (std::system(generate.c_str()) != 0) GTEST_SKIP() << "bench/gen cannot run here (python3)";
  t_result plain = run_yqtbc({"book.yqtb"}, book);
  ASSERT_EQ(plain.status, 0) << plain.out;
  std::vector<std::string> site = list_files(book / "output");
  std::map<std::string, std::string> bytes;
  for (const std::string& name : site) bytes[name] = read_bytes(book / "output" / name);

  t_result dot = run_yqtbc({"--map", "big.dot", "book.yqtb"}, book);
  EXPECT_EQ(dot.status, 0) << dot.err;
  EXPECT_EQ(dot.err, "");
  std::string text = read_bytes(book / "big.dot");
  for (int page = 1; page <= 900; ++page) {
    std::string node = "    p" + std::to_string(page) + " [label=\"" + std::to_string(page);
    EXPECT_NE(text.find(node), std::string::npos) << node;
  }
  EXPECT_EQ(text.compare(0, 16, "digraph story {\n"), 0);
  EXPECT_EQ(text.compare(text.size() - 2, 2, "}\n"), 0);

  fs::create_directories(book / "maps");
  if (under_wine()) {
    t_result run = run_yqtbc({"--lang=en", "--map", "maps/big.svg", "book.yqtb"}, book);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "yqtbc: an SVG map needs Graphviz's dot.exe, which is not on PATH: install Graphviz for Windows from "
                       "https://graphviz.org/download/ and add its bin folder to PATH, or write the map as DOT text "
                       "(--map FILE.dot); maps/big.svg is not written\n");
    EXPECT_TRUE(list_files(book / "maps").empty());
    return;
  }
  // Without dot no part is written, and the message names the map as given.
  t_result missing = run_yqtbc_with_path({"--lang=en", "--map", "maps/big.svg", "book.yqtb"}, book, "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "yqtbc: an SVG map needs Graphviz's dot, which is not on PATH: install the package graphviz, "
                         "or write the map as DOT text (--map FILE.dot); maps/big.svg is not written\n");
  EXPECT_TRUE(list_files(book / "maps").empty());
  t_result svg = run_yqtbc({"--lang=en", "--map", "maps/big.svg", "--jobs", "3", "book.yqtb"}, book);
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.err,
            "yqtbc: the map maps/big.svg is an overview of 6 parts, each laid out in a map of its own: "
            "maps/big-0001.svg to maps/big-0006.svg\n");
  EXPECT_EQ(list_files(book / "maps"), (std::vector<std::string>{"big-0001.svg", "big-0002.svg", "big-0003.svg",
                                                                  "big-0004.svg", "big-0005.svg", "big-0006.svg",
                                                                  "big.svg"}));
  std::string overview = read_bytes(book / "maps" / "big.svg");
  EXPECT_EQ(overview.rfind("<?xml", 0), 0u) << overview.substr(0, 200);
  std::map<int, int> part_of_page;
  for (int part = 1; part <= 6; ++part) {
    char name[32];
    std::snprintf(name, sizeof name, "big-%04d.svg", part);
    EXPECT_NE(overview.find(std::string("xlink:href=\"") + name + "\""), std::string::npos) << name;
    std::string map = read_bytes(book / "maps" / name);
    EXPECT_NE(map.find("<svg"), std::string::npos) << name;
    EXPECT_NE(map.find("xlink:href=\"big.svg\""), std::string::npos) << name;
    const std::string link = "xlink:href=\"../output/html/page";
    for (std::size_t at = map.find(link); at != std::string::npos; at = map.find(link, at + 1)) {
      int page = std::atoi(map.substr(at + link.size(), 8).c_str());
      EXPECT_EQ(part_of_page.count(page), 0u) << "page " << page << " in " << name << " and part " << part_of_page[page];
      part_of_page[page] = part;
    }
  }
  ASSERT_EQ(part_of_page.size(), 900u);
  // Three chapters of 300 pages, each in two pieces of 150.
  for (int page = 1; page <= 900; ++page) EXPECT_EQ(part_of_page[page], (page - 1) / 150 + 1) << page;
  // The last page of chapter 1 leads to the first of chapter 2, drawn in map file 3.
  EXPECT_NE(read_bytes(book / "maps" / "big-0002.svg").find("xlink:href=\"big-0003.svg\""), std::string::npos);
  EXPECT_NE(read_bytes(book / "maps" / "big-0004.svg").find("xlink:href=\"big-0005.svg\""), std::string::npos);
  for (const std::string& name : site) EXPECT_EQ(read_bytes(book / "output" / name), bytes[name]) << name;
  EXPECT_EQ(list_files(book / "output"), site);
}

TEST_F(Yqtbc, MapNamesAndCompilesWithErrors) {
  expect_usage_error({"--map", "story.png", "a.yqtb"}, m_dir, "invalid value 'story.png' for option '--map'");
  expect_usage_error({"--map", ".dot", "a.yqtb"}, m_dir, "invalid value '.dot' for option '--map'");
  expect_usage_error({"--init", "d", "--check"}, m_dir, "option '--check' cannot be used with --init");
  // The story of a book with errors in its lines and its labels is told
  // after them: the page after the broken jump is not reached.
  fs::path folder = place_case("errors");
  t_result run = run_yqtbc({"--check", "--map", "errors.dot", (folder / "book.yqtb").string()}, m_dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "yqtbc: コンパイルでエラーがあったので、地図 errors.dot は書き出しません\n");
  EXPECT_EQ(neutral(run.out), read_bytes(expected("errors/stdout.txt")) +
                                  "警告[00009行目]：2ページには最初のページからたどり着けません\n"
                                  "ストーリー：ページ2、チャプター1、選択肢0、エンディング1、たどり着けないページ1、文字数4\n");
  EXPECT_FALSE(fs::exists(m_dir / "errors.dot"));
}

// Japanese folder, document and picture names (UTF-8 on disk); the picture's
// CP932 name and the folder's name hold 0x5C as a trail byte.
TEST_F(Yqtbc, JapaneseNamesAreShownAndResolved) {
  fs::path cases = place_case("japanese");
  fs::path folder = m_dir / "森のソフト";
  fs::rename(cases, folder);
  fs::rename(folder / "book.yqtb", folder / "表紙の物語.yqtb");
  fs::rename(folder / "picture.png", folder / "表紙.png");

  t_result run = run_yqtbc({(folder / "表紙の物語.yqtb").string()}, m_dir);

  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(split_lines(run.out)[0], "YQTBファイル:(" + m_dir.string() + "/森のソフト/表紙の物語.yqtb)");
  expect_file(expected("japanese/stdout.txt"), neutral(run.out), t_owner::owns);
  expect_tree(expected("japanese/output"), folder / "output", t_owner::owns);
}

// ---------------------------------------------------------------------------
// FILE relative to the working directory, and documents that cannot be opened.

TEST_F(Yqtbc, RelativeFileIsMadeAbsoluteAgainstTheWorkingDirectory) {
  fs::path folder = place_example();
  for (const char* relative : {"forest.yqtb", "./sub/../forest.yqtb"}) {
    SCOPED_TRACE(relative);
    fs::remove_all(folder / "output");
    t_result run = run_yqtbc({relative}, folder);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    expect_file(expected("forest/stdout.txt"), neutral(run.out), t_owner::compare);
    expect_tree(expected("forest/output"), folder / "output", t_owner::compare);
  }
  EXPECT_FALSE(fs::exists(folder / "yqtb_html.log")) << "yqtbc writes no log file";
}

struct t_open_failure {
  const char* argument;  // with the placeholder for the temporary folder
  const char* shown;     // the path in the open-failure line
};

const t_open_failure k_open_failures[] = {
    {"nothere.yqtb", "@DIR@/nothere.yqtb"},
    {"@DIR@/sub/nothere.yqtb", "@DIR@/sub/nothere.yqtb"},
    {"missing/../nothere.yqtb", "@DIR@/nothere.yqtb"},
    {"日本語.yqtb", "@DIR@/日本語.yqtb"},
    // Present on disk, but the name has no CP932 form.
    {"한국어.yqtb", "@DIR@/한국어.yqtb"},
};

void expect_open_failure(const t_result& run, const std::string& shown) {
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "ファイル:(" + shown + ")のオープンに失敗しました\n");
}

TEST_F(Yqtbc, DocumentThatCannotBeOpenedExitsWithStatusTwo) {
  fs::copy_file(fs::path(YQTB_EXAMPLE_BOOK) / "forest.yqtb", m_dir / "한국어.yqtb");
  for (const t_open_failure& failure : k_open_failures) {
    SCOPED_TRACE(failure.argument);
    expect_open_failure(run_yqtbc({concrete(failure.argument)}, m_dir), concrete(failure.shown));
  }
  EXPECT_FALSE(fs::exists(m_dir / "output"));
}

// A folder cannot be opened as a document.
TEST_F(Yqtbc, FolderGivenAsFileIsAnOpenFailure) {
  fs::create_directory(m_dir / "folder");
  expect_open_failure(run_yqtbc({(m_dir / "folder").string()}, m_dir), (m_dir / "folder").string());
  EXPECT_FALSE(fs::exists(m_dir / "folder" / "output"));
}

// ---------------------------------------------------------------------------
// Command line.

// A usage error: nothing on standard output; on standard error the problem
// named first, the synopsis and a hint to --help (in English: the problems
// here are written so).
void expect_usage_error(const std::vector<std::string>& args, const fs::path& cwd, const std::string& problem) {
  std::string shown;
  for (const std::string& arg : args) shown += " [" + arg + "]";
  SCOPED_TRACE("yqtbc" + shown);
  std::vector<std::string> english = args;
  english.insert(english.begin(), "--lang=en");
  t_result run = run_yqtbc(english, cwd);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  std::vector<std::string> lines = split_lines(run.err);
  ASSERT_GE(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0], "yqtbc: " + problem);
  EXPECT_EQ(lines[1].rfind("usage: yqtbc", 0), 0u) << run.err;
  EXPECT_EQ(lines.back(), "Try 'yqtbc --help' for more information.");
}

TEST_F(Yqtbc, UsageErrorsNameTheProblemOnStandardErrorOnly) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
      {{}, "no FILE given"},
      {{"a.yqtb", "b.yqtb"}, "more than one FILE: 'a.yqtb' and 'b.yqtb'"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"a.yqtb", "--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--init"}, "option '--init' needs a value"},
      {{"--init", "a", "b"}, "--init DIR takes no FILE: 'b'"},
      {{"--quiet=1", "a.yqtb"}, "option '--quiet' takes no value"},
  };
  for (const auto& [args, problem] : wrong) expect_usage_error(args, m_dir, problem);
  // In Japanese, the default here, the same lines in their Japanese form.
  t_result japanese = run_yqtbc({"a.yqtb", "--bogus"}, m_dir);
  EXPECT_EQ(japanese.status, 2);
  EXPECT_EQ(japanese.err, "yqtbc: オプション '--bogus' はありません\nusage: yqtbc [OPTION]... FILE\n"
                          "       yqtbc --init DIR [OPTION]...\n       yqtbc --explain CODE\n"
                          "       yqtbc --play FILE\n       yqtbc --lsp\n"
                          "詳しくは 'yqtbc --help' を見てください。\n");
  EXPECT_TRUE(fs::is_empty(m_dir)) << "a usage error creates nothing";
}

// "--" ends the options: a document whose name begins with a dash.
TEST_F(Yqtbc, DoubleDashEndsTheOptions) {
  fs::path folder = place_example();
  fs::rename(folder / "forest.yqtb", folder / "-forest.yqtb");
  t_result run = run_yqtbc({"--", "-forest.yqtb"}, folder);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(split_lines(run.out)[0], "YQTBファイル:(" + (folder / "-forest.yqtb").string() + ")");
  expect_tree(expected("forest/output"), folder / "output", t_owner::compare);
}

// Quiet, also after the operand: the warnings, errors and the verdict of the
// full console, in their order; an open failure still shows its line.
TEST_F(Yqtbc, QuietShowsOnlyDiagnosticsAndTheVerdict) {
  for (const char* name : {"warnings", "errors"}) {
    SCOPED_TRACE(name);
    fs::path folder = place_case(name);
    t_result full = run_yqtbc({(folder / "book.yqtb").string()}, m_dir);
    fs::remove_all(folder / "output");
    for (const char* quiet : {"-q", "--quiet"}) {
      t_result run = run_yqtbc({(folder / "book.yqtb").string(), quiet}, m_dir);
      EXPECT_EQ(run.status, full.status);
      EXPECT_EQ(run.err, "");
      std::string wanted;
      std::vector<std::string> lines = split_lines(full.out);
      // The site's address that ends a compile that wrote it is not shown.
      if (!lines.empty() && lines.back().rfind("file://", 0) == 0) lines.pop_back();
      for (const std::string& line : lines) {
        bool diagnostic = line.rfind("警告[", 0) == 0 || line.rfind("エラー[", 0) == 0 || line.rfind("内部エラー：", 0) == 0;
        if (diagnostic || &line == &lines.back()) wanted += line + "\n";
      }
      EXPECT_EQ(run.out, wanted);
      EXPECT_NE(run.out.find("警告["), std::string::npos);
    }
  }
  t_result missing = run_yqtbc({"-q", "nothere.yqtb"}, m_dir);
  expect_open_failure(missing, (m_dir / "nothere.yqtb").string());
}

// ---------------------------------------------------------------------------
// --diagnostics=editor and --strict.

// The console's diagnostics in order: the lines that begin with a prefix of one.
std::vector<std::string> console_diagnostics(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : split_lines(out)) {
    if (line.rfind("警告[", 0) == 0 || line.rfind("エラー[", 0) == 0 || line.rfind("内部エラー：", 0) == 0) {
      found.push_back(line);
    }
  }
  return found;
}

// The text of a diagnostic line in either form: what follows its prefix,
// without the editor form's code at its end.
std::string diagnostic_text(const std::string& line) {
  for (const char* mark : {"行目]：", "[行数不明]：", "内部エラー：", ": warning: ", ": error: "}) {
    std::size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    std::string text = line.substr(at + std::strlen(mark));
    std::size_t code = text.rfind(" [YQ");
    if (code != std::string::npos && code + 9 == text.size() && text.back() == ']') text.erase(code);
    return text;
  }
  return "";
}

// The editor form holds the diagnostics of the console, in its order and
// with its texts, then the verdict, and nothing else; the exit status and
// the site are those of the console form.
TEST_F(Yqtbc, EditorFormIsTheDiagnosticsAndTheVerdictAlone) {
  for (const char* name : {"one_compile", "warnings", "errors"}) {
    SCOPED_TRACE(name);
    fs::path folder = place_case(name);
    if (std::string(name) == "warnings") fs::remove(folder / "template_top.html");  // as its row of k_books
    t_result console = run_yqtbc({"book.yqtb", "--diagnostics=console"}, folder);
    fs::remove_all(folder / "output");
    t_result editor = run_yqtbc({"--diagnostics", "editor", "book.yqtb"}, folder);
    EXPECT_EQ(editor.status, console.status);
    EXPECT_EQ(editor.err, "");
    EXPECT_EQ(neutral(console.out), read_bytes(expected(std::string(name) + "/stdout.txt")));
    std::vector<std::string> wanted = console_diagnostics(console.out);
    std::vector<std::string> lines = split_lines(editor.out);
    ASSERT_EQ(lines.size(), wanted.size() + 1) << editor.out;
    // The console form's verdict, before the site's address of a compile
    // that wrote the site: the editor form has no address.
    std::vector<std::string> console_lines = split_lines(console.out);
    if (console_lines.back().rfind("file://", 0) == 0) console_lines.pop_back();
    EXPECT_EQ(lines.back(), console_lines.back());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      bool no_line = wanted[i].find("[行数不明]") != std::string::npos || wanted[i].rfind("内部エラー：", 0) == 0;
      bool warning = wanted[i].rfind("警告[", 0) == 0;
      std::string form = no_line ? "book.yqtb: " : "book.yqtb:" + std::to_string(std::stoi(wanted[i].substr(wanted[i].find('[') + 1))) + ":";
      EXPECT_EQ(lines[i].rfind(form, 0), 0u);
      EXPECT_NE(lines[i].find(warning ? ": warning: " : ": error: "), std::string::npos);
      EXPECT_EQ(diagnostic_text(lines[i]), diagnostic_text(wanted[i]));
    }
    if (std::string(name) == "warnings") {
      expect_tree(expected("warnings/output"), folder / "output", t_owner::compare);
    }
  }
  fs::path folder = m_dir / "one_compile";
  t_result editor = run_yqtbc({"--diagnostics=editor", "book.yqtb"}, folder);
  expect_file(expected("one_compile/editor.txt"), editor.out, t_owner::owns);
}

// FILE is named as it was given; a document that cannot be opened still
// shows its open-failure line.
TEST_F(Yqtbc, EditorFormNamesTheDocumentAsGiven) {
  fs::path folder = place_case("labels");
  const std::pair<std::string, fs::path> given[] = {
      {"book.yqtb", folder},
      {"labels/./book.yqtb", m_dir},
      {(folder / "book.yqtb").string(), m_dir},
  };
  for (const auto& [name, cwd] : given) {
    SCOPED_TRACE(name);
    t_result run = run_yqtbc({"--diagnostics=editor", name}, cwd);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, name + ":2:1: error: ラベル（far）はページが所属するチャプター内で宣言されていません"
                                "（チャプター2の2ページのラベルです、ジャンプと選択肢は同じチャプターの中でしか使えません） [YQ3205]\n"
                                "== 続行不可能なエラーによりコンパイルを中止します ==\n");
  }
  expect_open_failure(run_yqtbc({"--diagnostics=editor", "nothere.yqtb"}, m_dir), (m_dir / "nothere.yqtb").string());
  expect_usage_error({"--diagnostics=vim", "book.yqtb"}, m_dir, "invalid value 'vim' for option '--diagnostics'");
}

// Vim's quickfix list, read with its default 'errorformat', holds one entry
// per diagnostic, at its file, line and column.
TEST_F(Yqtbc, VimReadsTheEditorFormWithItsDefaultErrorformat) {
  if (std::system("vim --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no vim on this machine (scripts/install-deps editor)";
  fs::path folder = place_case("one_compile");
  write_bytes(folder / "bad.yqtb", "\xEF\xBB\xBF" "t\n" "a\xF0\x9F\x8C\xB2\xFF\n");
  std::string listing;
  for (const char* document : {"book.yqtb", "bad.yqtb"}) {
    t_result run = run_yqtbc({"--diagnostics=editor", document}, folder);
    listing += run.out;
  }
  write_bytes(folder / "errors.txt", listing);
  std::string command =
      "cd '" + folder.string() + "' && vim -es -u NONE -i NONE -N --cmd 'set encoding=utf-8' -c 'cgetfile errors.txt' "
      "-c 'call writefile(map(filter(getqflist(), \"v:val.valid\"), "
      "\"bufname(v:val.bufnr) . \\\"|\\\" . v:val.lnum . \\\"|\\\" . v:val.col . \\\"|\\\" . v:val.text\"), \"qf.txt\")' "
      "-c 'qa!' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> entries = split_lines(read_bytes(folder / "qf.txt"));
  std::vector<std::string> wanted;
  for (const std::string& line : split_lines(listing)) {
    std::size_t file_end = line.find(':');
    std::size_t line_end = line.find(':', file_end + 1);
    std::size_t column_end = line.find(':', line_end + 1);
    if (line.rfind("== ", 0) == 0) continue;
    wanted.push_back(line.substr(0, file_end) + "|" + line.substr(file_end + 1, line_end - file_end - 1) + "|" +
                     line.substr(line_end + 1, column_end - line_end - 1) + "|" + line.substr(column_end + 1));
  }
  EXPECT_EQ(entries, wanted);
  EXPECT_NE(std::find(entries.begin(), entries.end(),
                      "bad.yqtb|2|3| error: UTF-8として正しくないバイトがあります（0xFF、3文字目） [YQ2005]"),
            entries.end())
      << listing;
}

// --strict: a warning makes the status 1, the site is written all the same;
// a clean book stays 0, and errors stay 1.
TEST_F(Yqtbc, StrictFailsOnAWarningAndStillWritesTheSite) {
  struct {
    const char* name;
    bool example;
    int status;
  } books[] = {{"warnings", false, 1}, {"forest", true, 0}, {"errors", false, 1}};
  for (const auto& book : books) {
    SCOPED_TRACE(book.name);
    fs::path folder = book.example ? place_example(book.name) : place_case(book.name);
    if (std::string(book.name) == "warnings") fs::remove(folder / "template_top.html");  // as its row of k_books
    std::string document = book.example ? "forest.yqtb" : "book.yqtb";
    t_result run = run_yqtbc({"--strict", document}, folder);
    EXPECT_EQ(run.status, book.status);
    EXPECT_EQ(neutral(run.out), read_bytes(expected(std::string(book.name) + "/stdout.txt")));
    if (std::string(book.name) == "warnings") {
      expect_tree(expected("warnings/output"), folder / "output", t_owner::compare);
    }
  }
}

// The language of the messages: --lang, else the first of LC_ALL,
// LC_MESSAGES and LANG that is set, Japanese for C, POSIX and none.
TEST_F(Yqtbc, MessagesFollowLangThenTheLocale) {
  fs::path folder = place_case("labels");
  struct {
    std::vector<std::pair<const char*, const char*>> locale;
    std::vector<std::string> options;
    bool english;
  } const cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, {}, true},
      {{{"LANG", "ja_JP.UTF-8"}}, {}, false},
      {{{"LANG", "C"}}, {}, false},
      {{}, {}, false},
      {{{"LANG", "ja_JP.UTF-8"}}, {"--lang=en"}, true},
      {{{"LANG", "en_US.UTF-8"}}, {"--lang", "ja"}, false},
      {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, {}, false},
      {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, {}, true},
  };
  const char* const variables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : variables) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
  }
  for (const auto& c : cases) {
    // None set: the system's language, which on Windows is the user's interface language.
    if (c.locale.empty() && under_wine()) continue;
    for (const char* name : variables) unsetenv(name);
    std::string shown;
    for (const auto& [name, value] : c.locale) {
      setenv(name, value, 1);
      shown += std::string(name) + "=" + value + " ";
    }
    std::vector<std::string> args = c.options;
    args.push_back("book.yqtb");
    t_result run = run_yqtbc(args, folder);
    std::vector<std::string> lines = split_lines(run.out);
    ASSERT_FALSE(lines.empty()) << shown;
    EXPECT_EQ(lines.front().rfind(c.english ? "YQTB file: (" : "YQTBファイル:(", 0), 0u) << shown << lines.front();
    EXPECT_EQ(lines.back(), c.english ? "== Compile aborted because of errors ==" : k_verdict_aborted) << shown;
    EXPECT_EQ(run.status, 1);
  }
  for (const char* name : variables) unsetenv(name);
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

// --version as GNU tools give it: the name and version first, the licence last.
const char k_version_text[] =
    "yqtbc " YQTB_E2E_VERSION "\n"
    "Copyright (c) 2026 the yqtb_html developers\n"
    "This is free software: there is NO WARRANTY, to the extent permitted by law.\n"
    "License: MIT <https://opensource.org/licenses/MIT>\n";

// Help and version win over the operand.
TEST_F(Yqtbc, HelpAndVersionTakePrecedenceOverFile) {
  EXPECT_EQ(run_yqtbc({"book.yqtb", "--help"}, m_dir).out.rfind("usage: yqtbc", 0), 0u);
  EXPECT_EQ(run_yqtbc({"-V", "book.yqtb"}, m_dir).out, k_version_text);
  EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(Yqtbc, HelpAndVersion) {
  t_result help = run_yqtbc({"--lang=en", "--help"}, m_dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: yqtbc", 0), 0u) << help.out;
  for (const char* mentioned : {"FILE", "--init DIR", "--help", "--version", "-q, --quiet", "--watch", "--clean", "Example:", "/format.md"}) {
    EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
  }
  // "-?" as on Windows, where the system's own programs take it ("/?" is Windows's alone).
  t_result asked = run_yqtbc({"-?", "--lang=en"}, m_dir);
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.err, "");
  EXPECT_EQ(asked.out, help.out);

  for (const char* form : {"--version", "-V"}) {
    t_result version = run_yqtbc({form}, m_dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, k_version_text);
  }
  // The help in Japanese, the default here, names both guides.
  t_result japanese = run_yqtbc({"--help"}, m_dir);
  EXPECT_EQ(japanese.status, 0);
  for (const char* mentioned : {"オプション：", "例：", "/format.md（日本語）", "/format.en.md（英語）", "--explain CODE"}) {
    EXPECT_NE(japanese.out.find(mentioned), std::string::npos) << mentioned;
  }
}

// ---------------------------------------------------------------------------
// --init DIR.

std::vector<std::string> example_files() { return list_files(YQTB_EXAMPLE_BOOK); }

// The listing names every starter file once, each on a line that starts with
// the word for what happened to it; the last line gives the command that
// compiles the book.
void expect_listing(const std::string& out, const fs::path& dir, const std::map<std::string, std::string>& words,
                    const std::string& compile_with = "コンパイルするには：yqtbc ") {
  std::vector<std::string> lines = split_lines(out);
  ASSERT_EQ(lines.size(), words.size() + 1) << out;
  EXPECT_EQ(lines.back(), compile_with + (dir / "forest.yqtb").string());
  lines.pop_back();
  for (const auto& [name, word] : words) {
    std::string path = (dir / name).string();
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      std::size_t at = l.find(path);
      return at != std::string::npos && (at + path.size() == l.size() || l[at + path.size()] == ' ');
    });
    ASSERT_NE(line, lines.end()) << path << " is not listed in\n" << out;
    EXPECT_EQ(line->rfind(word, 0), 0u) << *line;
  }
}

TEST_F(Yqtbc, InitWritesTheStarterSetAndNeverReplacesAFile) {
  fs::path dir = m_dir / "new" / "nested" / "book";
  std::vector<std::string> names = example_files();
  ASSERT_FALSE(names.empty());

  t_result first = run_yqtbc({"--init", dir.string(), "--encoding=shift_jis"}, m_dir);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(list_files(dir), names);
  for (const std::string& name : names) {
    EXPECT_TRUE(read_bytes(dir / name) == read_bytes(fs::path(YQTB_EXAMPLE_BOOK) / name)) << name;
  }
  std::map<std::string, std::string> wrote;
  for (const std::string& name : names) wrote[name] = "作成      ";
  expect_listing(first.out, dir, wrote);

  const std::string cover = "<html><body>my own cover</body></html>\n";
  write_bytes(dir / "template_top.html", cover);
  ASSERT_TRUE(fs::remove(dir / "icon2.png"));

  t_result second = run_yqtbc({"--init", dir.string(), "--encoding=shift_jis"}, m_dir);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(read_bytes(dir / "template_top.html"), cover);
  EXPECT_TRUE(read_bytes(dir / "icon2.png") == read_bytes(fs::path(YQTB_EXAMPLE_BOOK) / "icon2.png"));
  std::map<std::string, std::string> kept;
  for (const std::string& name : names) kept[name] = name == "icon2.png" ? "作成      " : "そのまま  ";
  expect_listing(second.out, dir, kept);

  t_result compile = run_yqtbc({(dir / "forest.yqtb").string()}, m_dir);
  EXPECT_EQ(compile.status, 0) << compile.out;
  std::vector<std::string> lines = split_lines(compile.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], k_verdict_done);
  EXPECT_EQ(lines.back(), "file://" + (dir / "output" / "index.html").string());
  expect_tree(expected("forest/output"), dir / "output", t_owner::compare, {{"html/page00000000.html", cover}});
}

// English messages get the English starter: its own words set on its first
// page, the example's pictures; it compiles to a site in English.
TEST_F(Yqtbc, InitInEnglishWritesTheEnglishStarter) {
  fs::path dir = m_dir / "english";
  t_result init = run_yqtbc({"--init", dir.string(), "--lang=en"}, m_dir);
  EXPECT_EQ(init.status, 0);
  EXPECT_EQ(init.err, "");
  std::vector<std::string> names = list_files(YQTB_EXAMPLE_BOOK_EN);
  std::map<std::string, std::string> wrote;
  for (const std::string& name : names) wrote[name] = "wrote    ";
  for (const std::string& name : example_files()) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") wrote[name] = "wrote    ";
  }
  expect_listing(init.out, dir, wrote, "compile it with: yqtbc ");
  for (const auto& [name, word] : wrote) {
    fs::path from = names.end() != std::find(names.begin(), names.end(), name) ? fs::path(YQTB_EXAMPLE_BOOK_EN) / name
                                                                                : fs::path(YQTB_EXAMPLE_BOOK) / name;
    EXPECT_TRUE(read_bytes(dir / name) == read_bytes(from)) << name;
  }
  t_result compile = run_yqtbc({"--lang=en", (dir / "forest.yqtb").string()}, m_dir);
  EXPECT_EQ(compile.status, 0) << compile.out;
  EXPECT_EQ(compile.err, "");
  expect_file(expected("forest-en/stdout.txt"), replace_all(neutral(compile.out), "/english/", "/forest-en/"), t_owner::owns);
  expect_tree(expected("forest-en/output"), dir / "output", t_owner::owns);
}

// A book folder without its templates: one error that says how to get them,
// and no site.
TEST_F(Yqtbc, BookWithoutTemplatesIsOneErrorThatSaysHowToGetThem) {
  fs::path folder = m_dir / "bare";
  fs::create_directories(folder);
  fs::copy_file(fs::path(YQTB_EXAMPLE_BOOK) / "forest.yqtb", folder / "forest.yqtb");
  t_result run = run_yqtbc({"forest.yqtb"}, folder);
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> errors;
  for (const std::string& line : split_lines(run.out)) {
    if (line.rfind("エラー", 0) == 0 || line.rfind("内部エラー", 0) == 0) errors.push_back(line);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"エラー[行数不明]：テンプレート(" + (folder / "template_page.html").string() +
                                             ")がありません：「yqtbc --init ドキュメントのフォルダ」で4つのテンプレートを"
                                             "書き出すか、見本の本（forest）のテンプレートをドキュメントのフォルダにコピーしてください"})
      << run.out;
  EXPECT_FALSE(fs::exists(folder / "output" / "html"));
}

// The command at the end of the listing is one word for the system's shell
// however the folder is named: quoted for sh, or in double quotes on Windows.
TEST_F(Yqtbc, InitEndsWithTheCommandThatCompilesTheBook) {
  fs::path dir = m_dir / "aki's";
  t_result run = run_yqtbc({"--lang=en", "--init", dir.string()}, m_dir);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines = split_lines(run.out);
  ASSERT_FALSE(lines.empty());
  std::string path = (dir / "forest.yqtb").string();
  std::string sh = "'" + replace_all(path, "'", "'\\''") + "'";
  std::string shown = lines.back();
  EXPECT_TRUE(shown == "compile it with: yqtbc " + sh || shown == "compile it with: yqtbc \"" + path + "\"") << shown;
  if (shown == "compile it with: yqtbc " + sh) {
    std::FILE* echo = popen(("printf %s " + sh).c_str(), "r");
    ASSERT_NE(echo, nullptr);
    char word[4096] = {};
    std::size_t got = std::fread(word, 1, sizeof word - 1, echo);
    pclose(echo);
    EXPECT_EQ(std::string(word, got), path) << "sh takes it as one word";
  }
  EXPECT_EQ(run_yqtbc({"--init", dir.string(), "-q"}, m_dir).out, "") << "quiet lists nothing";
}

TEST_F(Yqtbc, InitFailsWhereTheFolderCannotBeMade) {
  write_bytes(m_dir / "plain", "a file, not a folder\n");
  fs::path dir = m_dir / "plain" / "book";
  t_result run = run_yqtbc({"--init", dir.string()}, m_dir);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(dir.string()), std::string::npos) << run.err;
  EXPECT_EQ(read_bytes(m_dir / "plain"), "a file, not a folder\n");
}

// ---------------------------------------------------------------------------
// Standard output on a terminal: live status lines, overwritten in place, at
// most one rewrite per 50 ms (the first one at once).

TEST_F(Yqtbc, TerminalShowsStatusLinesInPlaceAtMostOncePer50Ms) {
  fs::path folder = place_example();
  auto begun = std::chrono::steady_clock::now();
  t_result run = run_yqtbc_on_terminal({(folder / "forest.yqtb").string()}, m_dir);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
  if (run.status == -1) GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  EXPECT_EQ(run.status, 0);

  std::string out = neutral(run.out);
  EXPECT_NE(out.find("\r\x1b[K1行目を読み込み中・・・"), std::string::npos);
  EXPECT_EQ(out.find("54行目"), std::string::npos);
  // Every line is erased before it is written; the finished ones end with LF.
  std::size_t erased = 0;
  for (std::size_t at = out.find("\r\x1b[K"); at != std::string::npos; at = out.find("\r\x1b[K", at + 1)) ++erased;
  std::size_t finished = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
  ASSERT_GE(erased, finished);
  EXPECT_LE(erased - finished, 1 + static_cast<std::size_t>(took.count()) / 50) << took.count() << " ms";

  // What stays on the screen is exactly the finished lines.
  std::string shown;
  for (const std::string& line : rendered_lines(out)) shown += line + "\n";
  expect_file(expected("forest/stdout.txt"), shown, t_owner::compare);
  expect_tree(expected("forest/output"), folder / "output", t_owner::compare);
}

// ---------------------------------------------------------------------------
// A second compile over the same folder.

TEST_F(Yqtbc, SecondCompileReplacesGeneratedFilesAndPicturesOfOtherBytes) {
  fs::path folder = place_example();
  fs::path html = folder / "output" / "html";
  ASSERT_EQ(run_yqtbc({(folder / "forest.yqtb").string()}, m_dir).status, 0);

  // Same size, other bytes: pictures are copied again, as the cover and pages are written.
  for (const char* name : {"html/morning.png", "html/icon1.png"}) {
    write_bytes(folder / "output" / name, std::string(fs::file_size(folder / "output" / name), 'p'));
  }
  write_bytes(html / "page00000000.html", std::string(fs::file_size(html / "page00000000.html"), 'c'));
  write_bytes(html / "page00000001.html", std::string(fs::file_size(html / "page00000001.html"), 'x'));
  write_bytes(html / "menu0001.html", "shorter");
  write_bytes(folder / "output" / "index.html", "");
  write_bytes(html / "river.png", "a picture of another size");

  t_result run = run_yqtbc({(folder / "forest.yqtb").string()}, m_dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  expect_file(expected("forest/stdout.txt"), neutral(run.out), t_owner::compare);
  expect_tree(expected("forest/output"), folder / "output", t_owner::compare);
}

// A picture edited in place keeps its size: its new bytes reach the site.
// One only touched is left as it is, its copy not written again.
TEST_F(Yqtbc, PictureEditedAtTheSameSizeIsCopiedAgain) {
  fs::path folder = place_example();
  ASSERT_EQ(run_yqtbc({"-q", "forest.yqtb"}, folder).status, 0);
  std::string picture = read_bytes(folder / "morning.png");
  picture[picture.size() / 2] = static_cast<char>(picture[picture.size() / 2] ^ 0x5a);
  write_bytes(folder / "morning.png", picture);
  ASSERT_EQ(run_yqtbc({"-q", "forest.yqtb"}, folder).status, 0);
  EXPECT_TRUE(read_bytes(folder / "output" / "html" / "morning.png") == picture);

  struct stat before {}, after {};
  ASSERT_EQ(stat((folder / "output" / "html" / "river.png").c_str(), &before), 0);
  fs::last_write_time(folder / "river.png", fs::file_time_type::clock::now());
  ASSERT_EQ(run_yqtbc({"-q", "forest.yqtb"}, folder).status, 0);
  ASSERT_EQ(stat((folder / "output" / "html" / "river.png").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// ---------------------------------------------------------------------------
// Books in UTF-8, and files that are no book.

// CP932 bytes as UTF-8 (iconv's CP932, as the program's own edge).
std::string utf8_of(const std::string& cp932) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no CP932 converter)";
  std::string out(cp932.size() * 3, '\0');
  char* in = const_cast<char*>(cp932.data());
  std::size_t left = cp932.size(), room = out.size();
  char* at = out.data();
  std::size_t done = iconv(cd, &in, &left, &at, &room);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return "(not CP932)";
  out.resize(out.size() - room);
  return out;
}

// A template as a UTF-8 book's author keeps it: UTF-8, declaring UTF-8.
std::string utf8_template(const std::string& cp932) {
  return replace_all(utf8_of(cp932), "charset=Shift_JIS", "charset=UTF-8");
}

// The example book's site as a UTF-8 book gets it: the Shift_JIS site's pages
// decoded, declaring UTF-8; the pictures as they are.
std::map<std::string, std::string> utf8_site_overrides() {
  std::map<std::string, std::string> pages;
  fs::path site = fs::path(YQTB_E2E_EXPECTED) / "forest/output";
  for (const std::string& name : list_files(site)) {
    if (name.size() > 5 && name.substr(name.size() - 5) == ".html") pages[name] = utf8_template(read_bytes(site / name));
  }
  return pages;
}

// The console of the example book, read as UTF-8.
std::string utf8_console(const std::string& shift_jis_console) {
  return replace_all(shift_jis_console, "== コンパイルを開始します ==\n", "== コンパイルを開始します ==\n文字コード：UTF-8\n");
}

struct t_utf8_form {
  const char* name;
  bool bom;
  bool crlf;
};

// The example book saved as today's editors save it: the same pages, in UTF-8.
TEST_F(Yqtbc, Utf8CopiesOfTheExampleBookGiveTheSamePages) {
  const t_utf8_form forms[] = {{"lf", false, false}, {"crlf", false, true}, {"bom-lf", true, false}, {"bom-crlf", true, true}};
  const std::string console = read_bytes(expected("forest/stdout.txt"));
  const auto pages = utf8_site_overrides();
  ASSERT_EQ(pages.count("index.html"), 1u);
  for (const t_utf8_form& form : forms) {
    SCOPED_TRACE(form.name);
    fs::path folder = place_example(std::string("forest-") + form.name);
    std::string document = utf8_of(read_bytes(folder / "forest.yqtb"));
    if (form.crlf) document = replace_all(document, "\n", "\r\n");
    if (form.bom) document = "\xEF\xBB\xBF" + document;
    write_bytes(folder / "forest.yqtb", document);
    for (const char* name : {"template_page.html", "template_menu.html", "template_chapter.html", "template_top.html"}) {
      write_bytes(folder / name, utf8_template(read_bytes(folder / name)));
    }

    t_result run = run_yqtbc({(folder / "forest.yqtb").string()}, m_dir);

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(neutral(run.out), replace_all(utf8_console(console), "@DIR@/forest/", "@DIR@/forest-" + std::string(form.name) + "/"));
    expect_tree(expected("forest/output"), folder / "output", t_owner::compare, pages);
  }
}

// The starter book is UTF-8 unless Shift_JIS is asked for.
TEST_F(Yqtbc, InitWritesTheStarterBookInUtf8) {
  fs::path dir = m_dir / "book";
  t_result init = run_yqtbc({"--init", dir.string()}, m_dir);
  EXPECT_EQ(init.status, 0);
  EXPECT_EQ(init.err, "");
  EXPECT_EQ(list_files(dir), example_files());
  for (const std::string& name : example_files()) {
    SCOPED_TRACE(name);
    std::string original = read_bytes(fs::path(YQTB_EXAMPLE_BOOK) / name);
    bool text = name.size() > 5 && (name.substr(name.size() - 5) == ".html" || name.substr(name.size() - 5) == ".yqtb");
    std::string wanted = !text ? original : name.substr(name.size() - 5) == ".html" ? utf8_template(original)
                                                                                 : utf8_of(original);
    EXPECT_TRUE(read_bytes(dir / name) == wanted);
  }
  EXPECT_NE(read_bytes(dir / "template_page.html").find("charset=UTF-8"), std::string::npos);

  t_result run = run_yqtbc({(dir / "forest.yqtb").string()}, m_dir);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(neutral(run.out),
            replace_all(utf8_console(read_bytes(expected("forest/stdout.txt"))), "@DIR@/forest/", "@DIR@/book/"));
  expect_tree(expected("forest/output"), dir / "output", t_owner::compare, utf8_site_overrides());

  // --encoding=utf-8 writes the same; shift_jis the example book as it is.
  fs::path asked = m_dir / "asked";
  EXPECT_EQ(run_yqtbc({"--init", asked.string(), "--encoding=utf-8"}, m_dir).status, 0);
  EXPECT_TRUE(read_bytes(asked / "forest.yqtb") == read_bytes(dir / "forest.yqtb"));
  fs::path plain = m_dir / "plain";
  EXPECT_EQ(run_yqtbc({"--init", plain.string(), "--encoding=shift_jis"}, m_dir).status, 0);
  EXPECT_TRUE(read_bytes(plain / "forest.yqtb") == read_bytes(fs::path(YQTB_EXAMPLE_BOOK) / "forest.yqtb"));
  // The English starter is UTF-8 of its own; in Shift_JIS its templates say so.
  fs::path english = m_dir / "english";
  EXPECT_EQ(run_yqtbc({"--init", english.string(), "--lang=en", "--encoding=shift_jis"}, m_dir).status, 0);
  std::string page = read_bytes(english / "template_page.html");
  EXPECT_NE(page.find("charset=Shift_JIS"), std::string::npos);
  EXPECT_EQ(page.find("charset=UTF-8"), std::string::npos);
}

// A document of ASCII alone beside the UTF-8 starter templates is a UTF-8
// book: its link texts are UTF-8, and no template is warned about.
TEST_F(Yqtbc, AsciiBookWithUtf8TemplatesIsAUtf8Book) {
  fs::path dir = m_dir / "book";
  ASSERT_EQ(run_yqtbc({"--init", dir.string(), "--encoding=utf-8"}, m_dir).status, 0);
  write_bytes(dir / "forest.yqtb", "$name=Aki\nGood morning.\n@next\n\n:next\nOn we go.\n");
  t_result run = run_yqtbc({"forest.yqtb"}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::string> lines = split_lines(run.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "文字コード：UTF-8");
  EXPECT_EQ(run.out.find("テンプレートの文字コード"), std::string::npos) << run.out;
  std::string page = read_bytes(dir / "output/html/page00000001.html");
  EXPECT_NE(page.find("[表紙へ]"), std::string::npos) << "UTF-8 link texts";
  EXPECT_NE(page.find("charset=UTF-8"), std::string::npos);
}

TEST_F(Yqtbc, EncodingOptionOverridesTheDocument) {
  // Read as UTF-8, the Shift_JIS example's Japanese lines are no UTF-8: nothing is written.
  fs::path folder = place_example();
  t_result forced = run_yqtbc({"--encoding=utf-8", (folder / "forest.yqtb").string()}, m_dir);
  EXPECT_EQ(forced.status, 1) << forced.out;
  std::vector<std::string> lines = split_lines(forced.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "文字コード：UTF-8");
  // Line 1 is a comment: dropped whole, it is no error. Line 2 names its first bad bytes.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "エラー[00002行目]：UTF-8として正しくないバイトがあります（0x91 0xE6 0x88 0xEA 0x8F、10文字目）")
      << forced.out;
  EXPECT_FALSE(fs::exists(folder / "output"));

  // Read as Shift_JIS, a UTF-8 document is taken byte for byte, as it always was.
  fs::path copy = m_dir / "copy";
  fs::create_directories(copy);
  fs::copy(fs::path(YQTB_E2E_CASES) / "templates", copy, fs::copy_options::recursive);
  write_bytes(copy / "book.yqtb", "$name=" + utf8_of("アキ") + "\nt\n");
  t_result as_is = run_yqtbc({(copy / "book.yqtb").string(), "--encoding", "shift_jis"}, m_dir);
  EXPECT_EQ(as_is.status, 0) << as_is.out;
  EXPECT_EQ(as_is.out.find("文字コード"), std::string::npos);
  EXPECT_NE(read_bytes(copy / "output/html/page00000001.html").find(utf8_of("アキ")), std::string::npos);

  expect_usage_error({"--encoding=latin1", "book.yqtb"}, m_dir, "invalid value 'latin1' for option '--encoding'");
}

std::string little_endian(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// The start of a Windows program: "MZ", the offset of "PE\0\0" at 0x3C, then its header.
std::string windows_program() {
  std::string s = "MZ";
  s.resize(0x80, '\0');
  s.replace(0x3C, 4, little_endian(0x40));
  s.replace(0x40, 4, std::string("PE\0\0", 4));
  return s;
}

std::string bitmap() {
  std::string s = "BM" + little_endian(70);
  s.resize(70, '\0');
  return s;
}

// Pictures, archives, PDFs and programs are refused before anything is
// written, also under a book's name; texts that only begin like them compile.
TEST_F(Yqtbc, FilesThatAreNoBookAreRefusedAndTheSiteStaysAsItWas) {
  fs::path folder = place_example();
  ASSERT_EQ(run_yqtbc({(folder / "forest.yqtb").string()}, m_dir).status, 0);
  const std::pair<const char*, std::string> refused[] = {
      {"morning.png", read_bytes(folder / "morning.png")},
      {"photo.jpg", "\xFF\xD8\xFF\xE0"},
      {"anim.gif", "GIF89a\x01\x00\x01\x00"},
      {"photo.webp", "RIFF" + little_endian(20) + "WEBPVP8 "},
      {"book.zip", std::string("PK\x03\x04\x14\0\0\0", 8)},
      {"book.yqtb.gz", std::string("\x1F\x8B\x08\0", 4)},
      {"book.pdf", "%PDF-1.7\n"},
      {"yqtbc", read_bytes(YQTBC)},
      {"picture.bmp", bitmap()},
      {"setup.exe", windows_program()},
      {"book.yqtb", read_bytes(folder / "icon1.png")},  // a picture under a book's name
  };
  for (const auto& [name, bytes] : refused) {
    SCOPED_TRACE(name);
    if (std::string(name) != "morning.png") write_bytes(folder / name, bytes);
    t_result run = run_yqtbc({(folder / name).string()}, m_dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "ファイル:(" + (folder / name).string() + ")はYQTBドキュメントではありません\n");
    expect_tree(expected("forest/output"), folder / "output", t_owner::compare);
  }

  const std::pair<const char*, std::string> texts[] = {
      {"car.yqtb", "BMW\n"},
      {"initials.yqtb", "MZ\n"},
      {"short.yqtb", "BM" + little_endian(1000) + "\n"},
  };
  for (const auto& [name, bytes] : texts) {
    SCOPED_TRACE(name);
    fs::path own = m_dir / (std::string("text-") + name);
    fs::create_directories(own);
    fs::copy(fs::path(YQTB_E2E_CASES) / "templates", own, fs::copy_options::recursive);
    write_bytes(own / name, bytes);
    t_result run = run_yqtbc({(own / name).string()}, m_dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(own / "output/index.html"));
  }
}

}  // namespace
