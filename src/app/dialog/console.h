// The console of the dialog: finished lines separated by CR LF, and a current
// line that status messages replace in place.
#pragma once

#include <cstdint>

#include "app/dialog/window.h"
#include "frame/tstring.h"

namespace n_app::n_dialog {

class t_console {
 public:
  static constexpr std::uint32_t k_initial_capacity = 256;
  static constexpr std::uint32_t k_capacity = 4194304;

  void attach(t_window* window) { m_window = window; }
  // Sets the capacity in characters and reserves the work buffer to it.
  void set_capacity(std::uint32_t capacity);
  std::uint32_t capacity() const { return m_capacity; }

  void clear();
  // Replaces the current line by line; finished lines end with CR LF.
  void show(const char* line, bool finished);

 private:
  char* work_buffer();

  t_window* m_window = nullptr;
  std::uint32_t m_capacity = k_initial_capacity;
  n_character::t_string m_work;
};

}  // namespace n_app::n_dialog
