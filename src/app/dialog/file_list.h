// Files that a window gives its dialog as one drop: dropped from a file
// manager, chosen in the system's open dialog, or named on the command line.
#pragma once

#include <cstdint>

#include "app/dialog/window.h"
#include "frame/list.h"
#include "frame/tstring.h"

namespace n_app::n_dialog {

// A drop that holds its items itself; release destroys it.
class t_file_list : public t_drop {
 public:
  // Null when memory ran out.
  static t_file_list* create();
  // Turns an OS name (UTF-8) into CP932 as the window's drops do; true when
  // memory ran out.
  using t_name_conversion = bool (*)(n_character::t_string& out, const char* os_name);
  // The documents argv[1] to argv[argc - 1], each made absolute against the
  // working folder and converted; null when there are none or memory ran out.
  static t_file_list* of_arguments(int argc, char** argv, t_name_conversion convert);

  // Adds a CP932 path, or with file false the text of an item that is no
  // local file (a URI); true when memory ran out: the list is then incomplete
  // and must not be delivered.
  bool add_failed(const n_character::t_string& path, bool file);

  std::uint32_t count() override { return m_items.node_count(); }
  std::uint32_t path(std::uint32_t index, char* buffer, std::uint32_t capacity) override;
  bool is_file(std::uint32_t index) override;
  void release() override;

 private:
  struct l_item {
    n_character::t_string path;  // CP932: a local path, or the dropped text
    bool file;
  };

  t_file_list() = default;
  const l_item* item(std::uint32_t index) const;

  n_frame::t_list2<l_item> m_items;
};

}  // namespace n_app::n_dialog
