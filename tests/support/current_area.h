// A user-defined area of CP932 made current for one test, as the compile of a
// UTF-8 book makes its own, with the codes it is given.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/user_area.h"

class t_current_area {
 public:
  // Each character gets a code from the top: the first 0xF9FC, the next 0xF9FB...
  explicit t_current_area(std::initializer_list<std::uint32_t> characters = {}) {
    m_area.clear();
    for (std::uint32_t c : characters) m_area.code_for(c);
    n_frame::set_current_user_area(&m_area);
  }
  ~t_current_area() { n_frame::set_current_user_area(nullptr); }
  t_current_area(const t_current_area&) = delete;
  t_current_area& operator=(const t_current_area&) = delete;
  n_frame::t_user_area& area() { return m_area; }

 private:
  n_frame::t_user_area m_area;
};
