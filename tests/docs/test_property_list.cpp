// The property list (src/html/properties.def) against every other place that
// names the properties: both guides' table of the properties (section 4) and
// their table of what the editor shows (section 14), the editors' colouring
// (Vim, Emacs, the VS Code grammar), bench/lint and the fuzz dictionary. A
// property added to the list, or to one of them alone, is caught here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct t_entry {
  std::string name;
  const char* initial;  // null: none (read from its page alone)
  std::string read_ja, meaning_ja, default_ja, read_en, meaning_en, default_en;
};

// The list, its literals in UTF-8 as this file is.
const std::vector<t_entry>& list() {
  static const std::vector<t_entry> entries = {
#define YQTB_PROPERTY(name, scope, initial, read_ja, meaning_ja, default_ja, read_en, meaning_en, default_en) \
  {#name, initial, read_ja, meaning_ja, default_ja, read_en, meaning_en, default_en},
#include "html/properties.def"
#undef YQTB_PROPERTY
  };
  return entries;
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const t_entry& entry : list()) out.push_back(entry.name);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string repository(const char* path) { return std::string(YQTB_REPOSITORY) + "/" + path; }

std::string without_backticks(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '`') out += c;
  }
  return out;
}

std::string trimmed(const std::string& text) {
  std::size_t from = text.find_first_not_of(' ');
  std::size_t to = text.find_last_not_of(' ');
  return from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
}

// The rows of the first table that begins after the line starting with
// heading and before the next "## " heading: the cells of each row whose
// first cell names a property ("`name`").
std::vector<std::vector<std::string>> table_rows(const std::string& guide, const std::string& heading,
                                                 const std::string& after = "") {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(guide);
  std::string line;
  bool in_section = false;
  bool past = after.empty();
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (!in_section) {
      in_section = line.rfind(heading, 0) == 0;
      continue;
    }
    if (line.rfind("## ", 0) == 0) break;
    if (!past) {
      past = line.rfind(after, 0) == 0;
      continue;
    }
    if (line.rfind("| `", 0) != 0) {
      if (in_table && line.rfind("|", 0) != 0) break;
      continue;
    }
    in_table = true;
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      cells.push_back(trimmed(line.substr(at, bar - at)));
    }
    rows.push_back(cells);
  }
  return rows;
}

// The names in a first cell: "`a`" or "`a`、`b`" ("`a`, `b`" in English).
std::vector<std::string> cell_names(const std::string& cell) {
  std::vector<std::string> out;
  static const std::regex name("`([a-z_]+)`");
  for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

const t_entry* entry_named(const std::string& name) {
  for (const t_entry& entry : list()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

struct t_guide {
  const char* path;
  const char* properties_heading;
  const char* editor_heading;
  bool japanese;
};

const t_guide k_guides[] = {
    {YQTB_GUIDE_JAPANESE, "## 4. ", "## 14. ", true},
    {YQTB_GUIDE_ENGLISH, "## 4. ", "## 14. ", false},
};

TEST(PropertyList, EachGuideTablesEveryPropertyWithWhereItIsReadAndItsDefault) {
  for (const t_guide& guide : k_guides) {
    SCOPED_TRACE(guide.path);
    std::string text = read_file(guide.path);
    std::vector<std::string> tabled;
    for (const std::vector<std::string>& row : table_rows(text, guide.properties_heading)) {
      ASSERT_EQ(row.size(), 4u) << row[0];
      std::vector<std::string> row_names = cell_names(row[0]);
      for (const std::string& name : row_names) {
        SCOPED_TRACE(name);
        tabled.push_back(name);
        const t_entry* entry = entry_named(name);
        if (!entry) continue;  // named below
        EXPECT_EQ(without_backticks(row[1]), guide.japanese ? entry->read_ja : entry->read_en);
        // A row of one property says what the editor says of it.
        if (row_names.size() == 1) {
          EXPECT_EQ(without_backticks(row[2]), guide.japanese ? entry->meaning_ja : entry->meaning_en);
        }
        // The default the site really uses.
        if (entry->initial && *entry->initial) {
          EXPECT_NE(row[3].find(entry->initial), std::string::npos) << row[3];
        }
      }
    }
    EXPECT_EQ(tabled, names());
  }
}

TEST(PropertyList, EachGuideShowsWhatTheEditorSaysOfEveryProperty) {
  for (const t_guide& guide : k_guides) {
    SCOPED_TRACE(guide.path);
    std::string text = read_file(guide.path);
    std::vector<std::string> tabled;
    for (const std::vector<std::string>& row : table_rows(text, guide.editor_heading, guide.japanese ? "補完とホバー" : "What completion")) {
      ASSERT_EQ(row.size(), 4u) << row[0];
      std::vector<std::string> row_names = cell_names(row[0]);
      ASSERT_EQ(row_names.size(), 1u) << row[0];
      tabled.push_back(row_names[0]);
      const t_entry* entry = entry_named(row_names[0]);
      if (!entry) continue;
      SCOPED_TRACE(entry->name);
      EXPECT_EQ(row[1], entry->read_ja + " / " + entry->read_en);
      EXPECT_EQ(row[2], entry->meaning_ja + " / " + entry->meaning_en);
      EXPECT_EQ(row[3], entry->default_ja + " / " + entry->default_en);
    }
    EXPECT_EQ(tabled, names());
  }
}

// The words of text that match pattern's first group, in order.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  std::regex expression(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(PropertyList, TheEditorsTheLintAndTheFuzzDictionaryNameTheSameProperties) {
  std::vector<std::string> expected = names();

  std::vector<std::string> vim;
  for (const std::string& line : matches(read_file(repository("editors/vim/syntax/yqtb.vim")),
                                         "syntax keyword yqtbKnownProperty contained ([^\n]*)")) {
    for (const std::string& word : words(line)) vim.push_back(word);
  }
  EXPECT_EQ(vim, expected) << "editors/vim/syntax/yqtb.vim";

  std::string emacs = read_file(repository("editors/emacs/yqtb-mode.el"));
  std::size_t start = emacs.find("(defconst yqtb-properties");
  ASSERT_NE(start, std::string::npos);
  std::string quoted = emacs.substr(start, emacs.find(')', start) - start);
  EXPECT_EQ(matches(quoted, "\"([a-z_]+)\""), expected) << "editors/emacs/yqtb-mode.el";

  std::string grammar = read_file(repository("editors/vscode/syntaxes/yqtb.tmLanguage.json"));
  std::vector<std::string> alternatives = matches(grammar, "\\(\\?:((?:[a-z_]+\\|)+[a-z_]+)\\)");
  ASSERT_EQ(alternatives.size(), 1u) << "editors/vscode/syntaxes/yqtb.tmLanguage.json";
  std::string joined;
  for (const std::string& name : expected) joined += (joined.empty() ? "" : "|") + name;
  EXPECT_EQ(alternatives[0], joined);

  std::string lint = read_file(repository("bench/lint"));
  start = lint.find("KNOWN = {");
  ASSERT_NE(start, std::string::npos);
  std::vector<std::string> known = matches(lint.substr(start, lint.find('}', start) - start), "\"([a-z_]+)\"");
  EXPECT_EQ(known, expected) << "bench/lint";

  // Each property after a "$", with its "=" or without; nothing else.
  std::set<std::string> dictionary;
  for (const std::string& entry : matches(read_file(repository("fuzz/document.dict")), "\n\"\\$([a-z_]+)=?\"")) {
    dictionary.insert(entry);
  }
  EXPECT_EQ(dictionary, std::set<std::string>(expected.begin(), expected.end())) << "fuzz/document.dict";
}

}  // namespace
