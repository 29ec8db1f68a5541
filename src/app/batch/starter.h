// The starter sets that `yqtbc --init` writes: the example book, its four
// templates and its pictures, built into the program; in English
// (examples/forest-en, with the same pictures) for English messages.
#pragma once

#include <cstdint>

namespace n_app::n_batch {

struct t_starter_file {
  const char* name;
  const unsigned char* bytes;
  std::uint32_t size;
};

extern const t_starter_file g_starter_files[];
extern const unsigned g_starter_files_count;
extern const t_starter_file g_starter_files_en[];
extern const unsigned g_starter_files_en_count;

}  // namespace n_app::n_batch
