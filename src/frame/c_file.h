// The C runtime's file open behind t_file_stream, one per platform layer.
#pragma once

#include <cstdio>

namespace n_frame {

// Opens the file at path (the OS form of the system's texts) in the mode of
// the open-mode table ("rt", "wb", "a+t", ...); null on failure.
std::FILE* open_c_file(const char* path, const char* mode);

}  // namespace n_frame
