// yqtbc -o DIR: the site goes to a folder the user names instead of output/
// beside the document. DIR is reached as named, links and all, and made when
// missing; below it every rule of the book folder holds: nothing is written
// through a link, a second name or a linked folder.
#include "support.h"

namespace n_hostile {
namespace {

class OutputFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    place_example(m_dir / "forest");
    fs::create_directories(m_dir / "outside" / "outdir");
    write_bytes(m_dir / "outside" / "victim.html", "OUTSIDE victim\n");
  }
  // The console of a clean compile of the example, as the expected file has
  // it, ending with the address of the site in the folder site.
  std::string expected_console(const fs::path& site) const {
    std::string console = read_bytes(fs::path(YQTB_E2E_EXPECTED) / "forest" / "stdout.txt");
    console = n_test::replace_all(console, "file://@DIR@/forest/output/", "file://" + site.string() + "/");
    return n_test::replace_all(console, "@DIR@", m_dir.string());
  }

  t_temp_folder m_temp{"yqtb-output"};
  fs::path m_dir = fs::canonical(m_temp.path());
};

struct t_form {
  const char* name;
  std::vector<std::string> args;  // @DOC@ the document, @SITE@ the folder named
};

const t_form k_forms[] = {
    {"short, separate", {"-o", "@SITE@", "@DOC@"}},
    {"short, attached", {"-o@SITE@", "@DOC@"}},
    {"long, separate", {"--output", "@SITE@", "@DOC@"}},
    {"long, with =", {"--output=@SITE@", "@DOC@"}},
    {"after the document", {"@DOC@", "-o", "@SITE@"}},
};

TEST_F(OutputFolder, EveryFormPutsTheSiteIntoTheFolderNamed) {
  int round = 0;
  for (const t_form& form : k_forms) {
    SCOPED_TRACE(form.name);
    // Relative to the working folder, a new folder each time, two levels deep.
    std::string site = "published/" + std::to_string(++round);
    std::vector<std::string> argv = {YQTBC};
    for (const std::string& arg : form.args) {
      argv.push_back(n_test::replace_all(n_test::replace_all(arg, "@DOC@", (m_dir / "forest" / "forest.yqtb").string()), "@SITE@", site));
    }
    t_run compiled = run(argv, m_dir);
    EXPECT_EQ(compiled.status, 0) << compiled.out << compiled.err;
    EXPECT_EQ(compiled.err, "");
    EXPECT_EQ(compiled.out, expected_console(m_dir / site));
    expect_site(expected_forest(), m_dir / site);
    EXPECT_FALSE(fs::exists(m_dir / "forest" / "output"));
  }
}

// The user may name the folder through a link: the site lands where it points.
TEST_F(OutputFolder, ALinkTheUserNamesIsFollowed) {
  fs::create_directories(m_dir / "www" / "book");
  fs::create_directory_symlink(m_dir / "www" / "book", m_dir / "public");
  t_run compiled = run({YQTBC, "-o", (m_dir / "public").string(), (m_dir / "forest" / "forest.yqtb").string()}, m_dir);
  EXPECT_EQ(compiled.status, 0) << compiled.out;
  EXPECT_TRUE(fs::is_symlink(m_dir / "public"));
  expect_site(expected_forest(), m_dir / "www" / "book");
}

using t_plant = std::function<void(const fs::path& site, const fs::path& outside)>;

struct t_below_case {
  const char* name;
  const char* document;  // null: the example
  t_plant plant;
  int status;
  const char* line;  // a line the console shows, @SITE@ the folder named; null: none asked
};

const t_below_case k_below[] = {
    {"link_at_index", nullptr,
     [](const fs::path& site, const fs::path& outside) {
       fs::create_directories(site);
       fs::create_symlink(outside / "victim.html", site / "index.html");
     },
     0, nullptr},
    {"link_at_page", nullptr,
     [](const fs::path& site, const fs::path& outside) {
       fs::create_directories(site / "html");
       fs::create_symlink(outside / "victim.html", site / "html" / "page00000001.html");
     },
     0, nullptr},
    {"hard_link_at_menu", nullptr,
     [](const fs::path& site, const fs::path& outside) {
       fs::create_directories(site / "html");
       fs::create_hard_link(outside / "victim.html", site / "html" / "menu0001.html");
     },
     0, nullptr},
    {"link_at_picture", nullptr,
     [](const fs::path& site, const fs::path& outside) {
       fs::create_directories(site / "html");
       fs::create_symlink(outside / "victim.html", site / "html" / "morning.png");
     },
     0, nullptr},
    {"html_is_a_link", nullptr,
     [](const fs::path& site, const fs::path& outside) {
       fs::create_directories(site);
       fs::create_directory_symlink(outside / "outdir", site / "html");
     },
     1, "内部エラー：ファイル(@SITE@/html/page00000001.html)が書き込みモードで開けません"},
    {"picture_copied_above_html", "$image=../victim.html\nA page.\n", [](const fs::path&, const fs::path&) {}, 0,
     "警告[行数不明]：出力フォルダの外を指すファイルはコピーしません：../victim.html"},
};

void PrintTo(const t_below_case& c, std::ostream* out) { *out << c.name; }

class BelowOutputFolder : public OutputFolder, public ::testing::WithParamInterface<t_below_case> {};

TEST_P(BelowOutputFolder, NothingIsWrittenThroughALink) {
  const t_below_case& c = GetParam();
  fs::path site = m_dir / "site";
  fs::path outside = m_dir / "outside";
  if (c.document) write_bytes(m_dir / "forest" / "forest.yqtb", c.document);
  c.plant(site, outside);
  const auto before = snapshot(outside);

  t_run compiled = run({YQTBC, "--output=" + site.string(), (m_dir / "forest" / "forest.yqtb").string()}, m_dir);

  EXPECT_EQ(compiled.status, c.status) << compiled.out << compiled.err;
  if (c.line) {
    EXPECT_TRUE(has_line(compiled.out, n_test::replace_all(c.line, "@SITE@", site.string()))) << c.line << "\n" << compiled.out;
  }
  EXPECT_EQ(snapshot(outside), before);
  EXPECT_FALSE(fs::exists(m_dir / "forest" / "output"));
  if (c.status == 0 && !c.document) {
    expect_site(expected_forest(), site);
    for (const char* written : {"index.html", "html/page00000001.html", "html/menu0001.html", "html/morning.png"}) {
      EXPECT_FALSE(fs::is_symlink(site / written)) << written;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, BelowOutputFolder, ::testing::ValuesIn(k_below),
                         [](const ::testing::TestParamInfo<t_below_case>& info) { return std::string(info.param.name); });

// A compile with errors makes no folder; -o belongs to a compile, not to --init.
TEST_F(OutputFolder, NoFolderWithoutASiteAndNoneForInit) {
  write_bytes(m_dir / "forest" / "forest.yqtb", "$\nA page.\n");
  t_run failed = run({YQTBC, "-o", "site", (m_dir / "forest" / "forest.yqtb").string()}, m_dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_FALSE(fs::exists(m_dir / "site"));

  t_run init = run({YQTBC, "--init", "book", "-o", "site"}, m_dir);
  EXPECT_EQ(init.status, 2);
  EXPECT_EQ(split_lines(init.err).at(0), "yqtbc: オプション '--output' は --init と一緒に使えません");
  EXPECT_FALSE(fs::exists(m_dir / "book"));
}

}  // namespace
}  // namespace n_hostile
