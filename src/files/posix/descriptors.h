// Byte moves between descriptors, shared by the POSIX file object and book folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace n_files::n_posix {

// True when all count bytes went out.
bool write_all(int fd, const char* bytes, std::size_t count);

// Copies what is left of in to out and gives out the times of from; true
// when every byte went out and out was closed without an error. Closes out.
bool copy_and_close(int in, int out, const struct stat& from);

}  // namespace n_files::n_posix
