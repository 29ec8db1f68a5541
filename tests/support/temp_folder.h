// A fresh folder in the system's temporary folder for one test, removed with
// everything in it. Paths are the OS's own (UTF-8 on POSIX).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "support/links.h"

// rel ("/" between its parts) in the folder dir, in the system's own syntax:
// on Windows the backslash separates.
inline std::string os_path(const std::string& dir, std::string rel) {
#ifdef _WIN32
  const char separator = '\\';
  for (char& c : rel) {
    if (c == '/') c = separator;
  }
#else
  const char separator = '/';
#endif
  return dir + separator + rel;
}

class t_temp_folder {
 public:
  explicit t_temp_folder(const char* prefix = "yqtb-test") {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; !error && attempt < 100 && m_path.empty(); ++attempt) {
      fs::path candidate = base / (std::string(prefix) + "-" + std::to_string(random() % 1000000000u));
      if (fs::create_directory(candidate, error)) m_path = candidate.string();
    }
    EXPECT_FALSE(m_path.empty()) << "no temporary folder: " << error.message();
  }
  ~t_temp_folder() {
    if (m_path.empty()) return;
    if (remove_tree_failed(m_path)) ADD_FAILURE() << "cannot remove " << m_path;
  }
  t_temp_folder(const t_temp_folder&) = delete;
  t_temp_folder& operator=(const t_temp_folder&) = delete;

  const std::string& path() const { return m_path; }
  // rel ("/" between its parts) in the folder, in the system's own syntax.
  std::string at(const std::string& rel) const { return os_path(m_path, rel); }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(m_path + "/" + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(m_path + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return std::ifstream(m_path + "/" + name).good(); }

 private:
  std::string m_path;
};
