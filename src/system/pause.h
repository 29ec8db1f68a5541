// A sleep of the program: the watch's between its looks, a compile's while
// another program holds the site. The system call is the layer's
// (posix/pause.cpp, win32/pause.cpp).
#pragma once

#include <cstdint>

namespace n_system {

// Sleeps ms milliseconds; true when a signal cut the sleep short.
bool pause_cut_short(std::int32_t ms);

}  // namespace n_system
