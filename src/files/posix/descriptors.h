// Byte moves between descriptors, shared by the POSIX file object and book folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace n_files::n_posix {

// True when not all count bytes went out.
bool write_all_failed(int fd, const char* bytes, std::size_t count);

// Copies what is left of in to out and gives out the times of from; true
// when a byte did not go out or closing out reported an error. Closes out.
bool copy_and_close_failed(int in, int out, const struct stat& from);

// Whether the open file fd holds exactly the count bytes at bytes, read from
// its start; its position is kept.
bool holds_bytes(int fd, const char* bytes, std::size_t count);

// Whether the open files a and b hold the same first count bytes, read from
// their starts; their positions are kept.
bool same_bytes(int a, int b, std::size_t count);

}  // namespace n_files::n_posix
