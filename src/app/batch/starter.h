// The starter set that `yqtbc --init` writes: the example book, its four
// templates and its pictures, built into the program.
#pragma once

#include <cstdint>

namespace n_app::n_batch {

struct t_starter_file {
  const char* name;
  const unsigned char* bytes;
  std::uint32_t size;
};

extern const t_starter_file g_starter_files[];
extern const unsigned g_starter_file_count;

}  // namespace n_app::n_batch
