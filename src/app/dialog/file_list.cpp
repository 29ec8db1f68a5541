// t_file_list: the items of one drop, held until the dialog releases them.
#include "app/dialog/file_list.h"

#include <new>

#include "files/os_names.h"
#include "frame/allocator.h"

namespace n_app::n_dialog {

t_file_list* t_file_list::create() {
  void* block = n_memory::t_allocator::allocate(sizeof(t_file_list));
  return block ? ::new (block) t_file_list() : nullptr;
}

t_file_list* t_file_list::of_arguments(int argc, char** argv, t_name_conversion convert) {
  if (argc < 2 || !argv) return nullptr;
  t_file_list* documents = create();
  bool complete = documents != nullptr;
  for (int i = 1; complete && i < argc; ++i) {
    // A shell's names may be relative; a desktop's are absolute.
    n_character::t_string absolute;
    const char* name = n_files::absolute_os_path_failed(absolute, argv[i]) ? argv[i] : absolute.chars();
    n_character::t_string text;
    complete = !convert(text, name) && !documents->add_failed(text, true);
  }
  if (documents && !complete) {
    documents->release();
    return nullptr;
  }
  return documents;
}

bool t_file_list::add_failed(const n_character::t_string& path, bool file) {
  l_item* slot = m_items.append_new();
  if (!slot) return true;
  slot->path = path;
  slot->file = file;
  return slot->path.length() != path.length();
}

const t_file_list::l_item* t_file_list::item(std::uint32_t index) const {
  auto* node = m_items.head();
  for (std::uint32_t i = 0; node && i < index; ++i) node = node->next;
  return node ? &node->value : nullptr;
}

std::uint32_t t_file_list::path(std::uint32_t index, char* buffer, std::uint32_t capacity) {
  if (!buffer || capacity == 0) return 0;
  buffer[0] = 0;
  const l_item* found = item(index);
  if (!found) return 0;
  return static_cast<std::uint32_t>(n_character::text_copy(buffer, capacity, found->path.chars(), found->path.length()));
}

bool t_file_list::is_file(std::uint32_t index) {
  const l_item* found = item(index);
  return found && found->file;
}

void t_file_list::release() {
  this->~t_file_list();
  n_memory::t_allocator::release(this);
}

}  // namespace n_app::n_dialog
