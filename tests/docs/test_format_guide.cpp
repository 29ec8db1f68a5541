// The format guides, docs/format.md (Japanese) and docs/format.en.md
// (English), against the catalogue and the sources: every message has its
// entry in both, in the order of the codes, with its name, kind, both texts,
// an example and a fix; and each string literal of the sources that holds
// Japanese (the site's fixed words, the dialog's template) is explained in
// both. A message added anywhere is caught until the guides explain it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "messages/catalogue.h"
#include "support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

bool has_non_ascii(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool identifier_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The R at i begins a raw string: nothing of an identifier before it but an
// encoding prefix (u8, u, U, L).
bool raw_string_start(const std::string& code, std::size_t i) {
  std::size_t start = i;
  while (start > 0 && identifier_byte(code[start - 1])) --start;
  std::string prefix = code.substr(start, i - start);
  return prefix.empty() || prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
}

// The string literals of C or C++ source text that hold typed (not escaped)
// non-ASCII characters, escapes resolved; comments and character literals
// are skipped. Escaped bytes are data (a replacement character, a code
// page's bytes), not text shown as written.
std::vector<std::string> string_literals(const std::string& code) {
  std::vector<std::string> found;
  std::size_t i = 0, n = code.size();
  while (i < n) {
    char c = code[i];
    if (c == '/' && i + 1 < n && code[i + 1] == '/') {
      while (i < n && code[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && code[i + 1] == '*') {
      std::size_t end = code.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == 'R' && i + 1 < n && code[i + 1] == '"' && raw_string_start(code, i)) {
      std::size_t open = code.find('(', i + 2);
      if (open == std::string::npos) break;
      std::string close = ")" + code.substr(i + 2, open - i - 2) + "\"";
      std::size_t end = code.find(close, open + 1);
      if (end == std::string::npos) break;
      std::string text = code.substr(open + 1, end - open - 1);
      if (has_non_ascii(text)) found.push_back(text);
      i = end + close.size();
    } else if (c == '"' || c == '\'') {
      std::string text;
      std::size_t start = ++i;
      while (i < n && code[i] != c) {
        if (code[i] == '\\' && i + 1 < n) {
          char e = code[++i];
          switch (e) {
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'x': {
              std::size_t used = 0;
              text += static_cast<char>(std::stoi(code.substr(i + 1, 2), &used, 16));
              i += used;
              break;
            }
            default:
              if (e >= '0' && e <= '7') {
                int value = 0, digits = 0;
                while (digits < 3 && i < n && code[i] >= '0' && code[i] <= '7') {
                  value = value * 8 + (code[i++] - '0');
                  ++digits;
                }
                --i;
                text += static_cast<char>(value);
              } else {
                text += e;
              }
          }
          ++i;
        } else {
          text += code[i++];
        }
      }
      bool typed = has_non_ascii(code.substr(start, i - start));
      ++i;
      if (c == '"' && typed) found.push_back(text);
    } else {
      ++i;
    }
  }
  return found;
}

// The visible texts of a literal: HTML tags removed (a tag cut by the
// literal's start or end too), each run between them trimmed.
std::vector<std::string> visible_texts(const std::string& literal) {
  std::vector<std::string> texts;
  std::string run;
  auto flush = [&] {
    std::size_t first = run.find_first_not_of(" \t\r\n");
    if (first != std::string::npos) {
      std::size_t last = run.find_last_not_of(" \t\r\n");
      std::string text = run.substr(first, last - first + 1);
      if (has_non_ascii(text)) texts.push_back(text);
    }
    run.clear();
  };
  std::size_t close = literal.find('>');
  std::size_t open = literal.find('<');
  std::size_t i = 0;
  // A literal that begins inside a tag: its first '>' ends that tag.
  if (close != std::string::npos && (open == std::string::npos || close < open)) i = close + 1;
  for (; i < literal.size(); ++i) {
    if (literal[i] == '<') {
      flush();
      std::size_t end = literal.find('>', i);
      if (end == std::string::npos) return texts;
      i = end;
    } else {
      run += literal[i];
    }
  }
  flush();
  return texts;
}

// Every Japanese text of the sources, with the first file that holds it.
std::map<std::string, std::string> texts_of_the_sources() {
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(YQTB_SOURCE_TREE)) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h" && extension != ".c" && extension != ".rc" && extension != ".def") continue;
    std::string relative = fs::relative(entry.path(), YQTB_SOURCE_TREE).generic_string();
    // The catalogue's texts are held to the guides entry by entry (below).
    if (relative == "messages/catalogue.def") continue;
    for (const std::string& literal : string_literals(n_test::read_bytes(entry.path()))) {
      for (const std::string& text : visible_texts(literal)) texts.emplace(text, relative);
    }
  }
  return texts;
}

TEST(FormatGuide, LiteralsAreReadAsTheCompilerReadsThem) {
  std::string code =
      "// \"コメント\"\n/* \"ブロック\" */ f(\"本文\\n\", '\"', \"a\\\"bは\", \"ascii\", \"\\xEF\\xBF\\xBD\");\n"
      "auto x = R\"(生の\"文字列)\"; g(\"<a href=\\\"x\\\">[表紙へ]</a>\", \"\\\" target=\\\"p\\\">ページ\");";
  std::vector<std::string> literals = string_literals(code);
  std::vector<std::string> wanted = {"本文\n", "a\"bは", "生の\"文字列", "<a href=\"x\">[表紙へ]</a>",
                                     "\" target=\"p\">ページ"};
  EXPECT_EQ(literals, wanted);
  EXPECT_EQ(visible_texts(literals[3]), std::vector<std::string>{"[表紙へ]"});
  EXPECT_EQ(visible_texts(literals[4]), std::vector<std::string>{"ページ"});
  EXPECT_EQ(visible_texts("== 変更を検出しました "), std::vector<std::string>{"== 変更を検出しました"});
  EXPECT_TRUE(visible_texts("plain ASCII").empty());
}

TEST(FormatGuide, ExplainsEveryJapaneseTextOfTheSourcesInBothGuides) {
  std::string japanese = n_test::read_bytes(YQTB_GUIDE_JAPANESE);
  std::string english = n_test::read_bytes(YQTB_GUIDE_ENGLISH);
  ASSERT_FALSE(japanese.empty());
  ASSERT_FALSE(english.empty());
  std::map<std::string, std::string> texts = texts_of_the_sources();
  // The sources surely hold the site's fixed words.
  for (const char* known : {"[表紙へ]", "[次へ]", "チャプター"}) EXPECT_EQ(texts.count(known), 1u) << known;
  for (const auto& [text, file] : texts) {
    EXPECT_NE(japanese.find(text), std::string::npos) << "format.md lacks \"" << text << "\" (" << file << ")";
    EXPECT_NE(english.find(text), std::string::npos) << "format.en.md lacks \"" << text << "\" (" << file << ")";
  }
}

// One message's entry of a guide: "#### YQ2031 `name`" up to the next heading.
struct l_entry {
  std::string name;
  std::string kind;
  std::string japanese;  // the texts as the guide quotes them
  std::string english;
  bool example_line = false;  // "例：" / "Example:"
  std::vector<std::string> example;  // the lines of its ```yqtb block
  std::string fence;                 // that block's first line
  bool fix = false;
};

// The backquoted text after prefix on line, or "" when line is not that.
std::string quoted_after(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix, 0) != 0) return "";
  std::string rest = line.substr(prefix.size());
  if (rest.size() < 2 || rest.front() != '`' || rest.back() != '`') return "";
  return rest.substr(1, rest.size() - 2);
}

// The entries of a guide by code, in the order they come; codes seen twice
// or out of order are named in problems.
std::vector<std::pair<int, l_entry>> entries_of(const std::string& guide, bool japanese) {
  std::vector<std::pair<int, l_entry>> entries;
  std::istringstream lines(guide);
  std::string line;
  bool fenced = false;
  l_entry* current = nullptr;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      if (fenced && current) current->fence = line;
      continue;
    }
    if (fenced) {
      if (current) current->example.push_back(line);
      continue;
    }
    if (line.rfind("#", 0) == 0) {
      current = nullptr;
      if (line.rfind("#### YQ", 0) == 0 && line.size() > 12) {
        entries.emplace_back(std::stoi(line.substr(7, 4)), l_entry());
        current = &entries.back().second;
        std::size_t open = line.find('`');
        if (open != std::string::npos) current->name = line.substr(open + 1, line.find('`', open + 1) - open - 1);
      }
      continue;
    }
    if (!current) continue;
    const char* kind = japanese ? "- 種類：" : "- Kind: ";
    if (line.rfind(kind, 0) == 0) current->kind = line.substr(std::string(kind).size());
    std::string text = quoted_after(line, japanese ? "- 日本語：" : "- Japanese: ");
    if (!text.empty()) current->japanese = text;
    text = quoted_after(line, "- English: ");
    if (!text.empty()) current->english = text;
    if (line.rfind(japanese ? "例：" : "Example:", 0) == 0) current->example_line = true;
    if (line.rfind(japanese ? "直し方：" : "Fix: ", 0) == 0) current->fix = true;
  }
  return entries;
}

// A text of the catalogue as the guide quotes it: a line break as \n.
std::string as_quoted(const char* text) {
  std::string quoted;
  for (const char* at = text; *at; ++at) quoted += *at == '\n' ? std::string("\\n") : std::string(1, *at);
  return quoted;
}

const char* kind_word(n_messages::e_kind kind, bool japanese) {
  switch (kind) {
    case n_messages::kind_status: return japanese ? "途中経過の行" : "progress line";
    case n_messages::kind_line: return japanese ? "行" : "line";
    case n_messages::kind_phase: return japanese ? "フェイズ" : "phase";
    case n_messages::kind_warning: return japanese ? "警告" : "warning";
    case n_messages::kind_error: return japanese ? "エラー" : "error";
    case n_messages::kind_internal: return japanese ? "内部エラー" : "internal error";
    case n_messages::kind_text: return japanese ? "表示" : "text";
  }
  return "";
}

TEST(FormatGuide, EveryMessageHasItsEntryInBothGuides) {
  const std::pair<const char*, bool> guides[] = {{YQTB_GUIDE_JAPANESE, true}, {YQTB_GUIDE_ENGLISH, false}};
  std::map<int, std::vector<std::string>> examples[2];
  for (int g = 0; g < 2; ++g) {
    const auto& [file, japanese] = guides[g];
    SCOPED_TRACE(file);
    std::vector<std::pair<int, l_entry>> entries = entries_of(n_test::read_bytes(file), japanese);
    std::map<int, const l_entry*> by_code;
    int last = 0;
    for (const auto& [code, entry] : entries) {
      EXPECT_GT(code, last) << "YQ" << code << " is out of the codes' order";
      last = code;
      by_code[code] = &entry;
    }
    std::set<int> codes;
    for (std::uint32_t i = 0; i < n_messages::message_count; ++i) {
      auto message = static_cast<n_messages::e_message>(i);
      int code = n_messages::code(message);
      codes.insert(code);
      SCOPED_TRACE(n_messages::name(message));
      auto found = by_code.find(code);
      if (found == by_code.end()) {
        ADD_FAILURE() << "no entry #### YQ" << code << " `" << n_messages::name(message) << "`";
        continue;
      }
      const l_entry& entry = *found->second;
      EXPECT_EQ(entry.name, n_messages::name(message));
      EXPECT_EQ(entry.kind, kind_word(n_messages::kind(message), japanese));
      EXPECT_EQ(entry.japanese, as_quoted(n_messages::pattern(message, n_messages::japanese, n_messages::utf8)));
      EXPECT_EQ(entry.english, as_quoted(n_messages::pattern(message, n_messages::english, n_messages::utf8)));
      n_messages::e_kind kind = n_messages::kind(message);
      bool diagnostic = kind == n_messages::kind_warning || kind == n_messages::kind_error;
      if (diagnostic || kind == n_messages::kind_internal) {
        // An example that causes it, or a line that says why there is none.
        EXPECT_TRUE(entry.example_line) << "YQ" << code << " has no example line";
        if (!entry.example.empty()) {
          // Three lines; four where it takes two pages.
          EXPECT_TRUE(entry.example.size() == 3 || entry.example.size() == 4) << "YQ" << code << "'s example is not three lines";
          EXPECT_EQ(entry.fence.rfind("```yqtb", 0), 0u) << entry.fence;
        }
      }
      if (diagnostic) {
        EXPECT_TRUE(entry.fix) << "YQ" << code << " has no fix";
      }
      std::vector<std::string> example = entry.example;
      example.insert(example.begin(), entry.fence);
      examples[g][code] = example;
    }
    for (const auto& [code, entry] : entries) EXPECT_EQ(codes.count(code), 1u) << "YQ" << code << " is no code of the catalogue";
  }
  // The two guides show the same examples.
  EXPECT_EQ(examples[0], examples[1]);
}

}  // namespace
