// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

class t_temp_folder {
 public:
  explicit t_temp_folder(const char* prefix = "yqtb-test") {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
    EXPECT_FALSE(m_path.empty()) << "no temporary folder";
  }
  ~t_temp_folder() {
    if (m_path.empty()) return;
    std::string command = "rm -rf '" + m_path + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_path;
  }
  t_temp_folder(const t_temp_folder&) = delete;
  t_temp_folder& operator=(const t_temp_folder&) = delete;

  const std::string& path() const { return m_path; }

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
