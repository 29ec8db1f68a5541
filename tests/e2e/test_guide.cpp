// The format guide's examples are what they claim: each one, compiled as a
// small book beside the standard templates, causes its message, in Japanese
// and in English, with the same codes in the same order. And --explain shows
// the guide's entry in the language of the messages. Literals stay UTF-8.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/hostile/support.h"

namespace {

namespace fs = std::filesystem;
using n_hostile::read_bytes;
using n_hostile::run;
using n_hostile::t_run;
using n_hostile::write_bytes;

struct t_example {
  int code = 0;
  std::string info;  // what the fence says after "```yqtb"
  std::string book;  // its lines, each with a line feed
};

// The ```yqtb blocks of the guide, each with the code of its entry.
std::vector<t_example> examples_of(const std::string& guide) {
  std::vector<t_example> examples;
  std::istringstream lines(guide);
  std::string line;
  int code = 0;
  t_example* open = nullptr;
  while (std::getline(lines, line)) {
    if (open) {
      if (line.rfind("```", 0) == 0) open = nullptr;
      else open->book += line + "\n";
      continue;
    }
    if (line.rfind("#### YQ", 0) == 0) code = std::stoi(line.substr(7, 4));
    if (line.rfind("```yqtb", 0) == 0 && code != 0) {
      examples.push_back({code, line.size() > 8 ? line.substr(8) : "", ""});
      open = &examples.back();
    }
  }
  return examples;
}

// The value of word=VALUE among the fence's words, "" when absent; a word
// alone answers itself.
std::string fence_word(const std::string& info, const std::string& word) {
  std::istringstream words(info);
  std::string w;
  while (words >> w) {
    if (w == word) return w;
    if (w.rfind(word + "=", 0) == 0) return w.substr(word.size() + 1);
  }
  return "";
}

// The codes at the ends of the editor form's lines, in order.
std::vector<std::string> codes_of(const std::string& out) {
  std::vector<std::string> codes;
  for (const std::string& line : n_test::split_lines(out)) {
    std::size_t at = line.rfind(" [YQ");
    if (at != std::string::npos && at + 9 == line.size() && line.back() == ']') codes.push_back(line.substr(at + 2, 6));
  }
  return codes;
}

class Guide : public ::testing::Test {
 protected:
  t_temp_folder m_temp{"yqtbc-guide"};
  const fs::path m_dir = m_temp.path().empty() ? fs::path() : fs::canonical(m_temp.path());
};

TEST_F(Guide, EveryExampleCausesItsMessageInBothLanguages) {
  std::vector<t_example> examples = examples_of(read_bytes(YQTB_GUIDE_ENGLISH));
  ASSERT_GT(examples.size(), 30u);
  for (const t_example& example : examples) {
    std::string code = "YQ" + std::to_string(example.code);
    SCOPED_TRACE(code + " " + example.info);
    fs::path folder = m_dir / code;
    fs::create_directories(folder);
    fs::copy(fs::path(YQTB_E2E_CASES) / "templates", folder, fs::copy_options::recursive);
    std::string without = fence_word(example.info, "without");
    if (!without.empty()) fs::remove(folder / without);
    std::string picture = fence_word(example.info, "picture");
    if (!picture.empty()) {
      fs::create_directories((folder / picture).parent_path());
      write_bytes(folder / picture, "a picture");
    }
    write_bytes(folder / "book.yqtb", example.book);
    std::vector<std::string> shown[2];
    for (int english = 0; english < 2; ++english) {
      std::vector<std::string> args = {YQTBC, english ? "--lang=en" : "--lang=ja", "--diagnostics=editor", "book.yqtb"};
      if (!fence_word(example.info, "check").empty()) args.insert(args.begin() + 1, "--check");
      fs::remove_all(folder / "output");
      t_run compiled = run(args, folder);
      shown[english] = codes_of(compiled.out);
      EXPECT_NE(std::find(shown[english].begin(), shown[english].end(), code), shown[english].end())
          << (english ? "English" : "Japanese") << ":\n" << compiled.out << compiled.err;
    }
    EXPECT_EQ(shown[0], shown[1]);
  }
}

TEST_F(Guide, ExplainShowsTheEntryInTheLanguageOfTheMessages) {
  t_run english = run({YQTBC, "--lang=en", "--explain", "YQ2031"}, m_dir);
  EXPECT_EQ(english.status, 0) << english.err;
  EXPECT_EQ(english.err, "");
  std::vector<std::string> lines = n_test::split_lines(english.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "YQ2031 duplicate_label");
  for (const char* shown : {"- English: the label ({label}) is already used on page {page} [line {line}]",
                            "    :pool", "Fix: give one of them another name."}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end()) << shown << " in\n" << english.out;
  }
  // The code as written in any case, without its letters; Japanese, the default here.
  for (const char* written : {"yq3203", "3203"}) {
    t_run japanese = run({YQTBC, "--explain", written}, m_dir);
    EXPECT_EQ(japanese.status, 0);
    EXPECT_EQ(japanese.out.rfind("YQ3203 label_not_in_chapter\n", 0), 0u) << japanese.out;
    EXPECT_NE(japanese.out.find("直し方："), std::string::npos) << japanese.out;
  }
  // An entry without an example says why.
  t_run memory = run({YQTBC, "--explain=YQ2091", "--lang=en"}, m_dir);
  EXPECT_NE(memory.out.find("Example: none"), std::string::npos) << memory.out;
}

TEST_F(Guide, AnUnknownCodeIsAUsageErrorNamingTheNearest) {
  struct {
    const char* written;
    const char* nearest;
  } const cases[] = {{"YQ2301", "YQ2031"}, {"YQ20311", "YQ2031"}, {"yq9999", nullptr}, {"duplicate_label", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    t_run wrong = run({YQTBC, "--lang=en", "--explain", c.written}, m_dir);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    std::vector<std::string> lines = n_test::split_lines(wrong.err);
    ASSERT_GE(lines.size(), 2u);
    std::string head = std::string("yqtbc: no message has the code '") + c.written + "' (the nearest is ";
    EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    if (c.nearest) {
      EXPECT_EQ(lines[0], head + c.nearest + ")");
    }
    EXPECT_EQ(lines.back(), "Try 'yqtbc --help' for more information.");
  }
  t_run japanese = run({YQTBC, "--explain", "YQ2301"}, m_dir);
  EXPECT_EQ(n_test::split_lines(japanese.err).at(0), "yqtbc: メッセージのコード 'YQ2301' はありません（近いのは YQ2031 です）");
}

}  // namespace
