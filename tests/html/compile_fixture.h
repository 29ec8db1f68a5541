// Compiles documents for real: files in a temporary folder, the converter on
// its compile thread stepped to the end, every console line recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/compile_host.h"
#include "files/path.h"
#include "support/temp_folder.h"

class t_recording_host : public QTBconsoleHost {
 public:
  std::vector<std::string> lines;     // finished console lines, CP932
  std::vector<std::string> statuses;  // every status line shown, in order

  // Compiles the document at the CP932 path; answers the open failure.
  bool compile(const std::string& path) { return compile_to_end(path.c_str()) == e_begin::refused; }

 protected:
  void show(const char* text, bool finished) override {
    if (finished) {
      lines.emplace_back(text);
    } else {
      statuses.emplace_back(text);
    }
  }
};

// The site's file of page n, relative to the book's folder.
inline std::string page_file(unsigned n) {
  char name[64];
  std::snprintf(name, sizeof name, "output/html/page%08u.html", n);
  return name;
}

// A UTF-8 book of 19 lines that give every code of CP932's user-defined
// area to a character (U+20000 on), then more.
inline std::string full_area_and(const std::string& more) {
  std::string document = "\xEF\xBB\xBF";
  for (std::uint32_t i = 0; i < 1880; ++i) {
    std::uint32_t c = 0x20000 + i;
    const char bytes[] = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F)), 0};
    document += bytes;
    if (i % 100 == 99 || i == 1879) document += "\n";
  }
  return document + more;
}

class t_compile_test : public ::testing::Test {
 protected:
  void write_file(const std::string& name, const std::string& bytes) { m_folder.write(name, bytes); }
  std::string read_file(const std::string& name) const { return m_folder.read(name); }
  bool exists(const std::string& name) const { return m_folder.exists(name); }
  std::string page(unsigned n) const { return read_file(page_file(n)); }
  // Each compile of a table row starts without the site of the row before.
  void remove_output() {
    std::error_code error;
    std::filesystem::remove_all(os_path(m_dir, "output"), error);
    ASSERT_FALSE(error) << error.message();
  }

  // Whether the console showed line, and how many times.
  bool has_line(const std::string& line) const {
    return std::find(host.lines.begin(), host.lines.end(), line) != host.lines.end();
  }
  long count_lines(const std::string& line) const { return std::count(host.lines.begin(), host.lines.end(), line); }

  // Compiles document (bytes) as book.yqtb; returns the console lines.
  std::vector<std::string> compile(const std::string& document) {
    write_file("book.yqtb", document);
    host.compile(os_path(m_dir, "book.yqtb"));
    return host.lines;
  }

  // The lines a compile shows around its own messages.
  std::vector<std::string> framed(const std::vector<std::string>& middle, bool failed) const {
    std::vector<std::string> all{"YQTBファイル:(" + os_path(m_dir, "book.yqtb") + ")", "== コンパイルを開始します ==",
                                 "フェイズ：<ドキュメント読み込み>"};
    all.insert(all.end(), middle.begin(), middle.end());
    all.push_back(failed ? "== 続行不可能なエラーによりコンパイルを中止します ==" : "== コンパイルを終了します ==");
    return all;
  }

  t_temp_folder m_folder;
  const std::string m_dir = m_folder.path();
  t_recording_host host;
};
