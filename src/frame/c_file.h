// The C runtime's file open behind t_file_stream, one per platform layer.
#pragma once

#include <cstdint>
#include <cstdio>

namespace n_frame {

// Opens the file at path (the OS form of the system's texts) in the mode of
// the open-mode table ("rt", "wb", "a+t", ...); null on failure.
std::FILE* open_c_file(const char* path, const char* mode);

// Places the file's position at offset from its start; true on failure.
bool seek_c_file_failed(std::FILE* file, std::uint64_t offset);

// What tells whether an open file was changed: its size and the times of its
// last change, as precisely as the system keeps them.
struct t_file_stamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own units
  std::int64_t changed = 0;
  bool operator==(const t_file_stamp& other) const {
    return size == other.size && modified == other.modified && changed == other.changed;
  }
};
// The open file's stamp; true when the system cannot tell it.
bool c_file_stamp_failed(std::FILE* file, t_file_stamp& stamp);

}  // namespace n_frame
