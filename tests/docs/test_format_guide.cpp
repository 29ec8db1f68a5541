// docs/format.md explains every text the system shows: each string literal of
// the sources that holds Japanese (the messages, the console's prefixes, the
// link texts, the dialog's controls) appears in its Japanese part and in its
// English part. The texts are read from the sources, so a message added
// anywhere is caught until the guide explains it.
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
    // A parameter of the catalogue, {name}, divides texts as a tag does.
    if (literal[i] == '{') {
      std::size_t end = literal.find('}', i);
      if (end != std::string::npos) {
        flush();
        i = end;
        continue;
      }
    }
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

TEST(FormatGuide, ExplainsEveryTextOfTheSystemInBothLanguages) {
  std::string guide = n_test::read_bytes(YQTB_FORMAT_GUIDE_FILE);
  std::size_t english = guide.find("\n# English");
  ASSERT_NE(english, std::string::npos) << "the guide has no English part";
  std::string japanese_part = guide.substr(0, english);
  std::string english_part = guide.substr(english);
  ASSERT_LT(japanese_part.find("\n# 日本語"), english) << "the Japanese part comes first";

  std::map<std::string, std::string> texts = texts_of_the_sources();
  // The sources surely hold the console's own formats.
  for (const char* known : {"警告[行数不明]：", "== コンパイルを終了します ==", "プロパティの宣言が不正です"}) {
    EXPECT_EQ(texts.count(known), 1u) << known;
  }
  for (const auto& [text, file] : texts) {
    EXPECT_NE(japanese_part.find(text), std::string::npos) << "the Japanese part lacks \"" << text << "\" (" << file << ")";
    EXPECT_NE(english_part.find(text), std::string::npos) << "the English part lacks \"" << text << "\" (" << file << ")";
  }
}

}  // namespace
