// Standard input and output as the byte streams of a protocol (the language
// server's): binary on every system, read as the bytes arrive, written whole.
#pragma once

#include <cstdint>

namespace n_system {

// Makes standard input and output binary (Windows translates line ends
// otherwise; nothing to do on POSIX).
void make_standard_streams_binary();

// What standard input has within a wait: a byte to read (or its end, which a
// read then tells), or nothing yet.
enum class e_input_wait { ready, quiet };
// Waits at most ms milliseconds (negative: as long as it takes).
e_input_wait wait_for_standard_input(std::int32_t ms);

// Reads between 1 and count bytes of standard input, as many as are at hand;
// 0 at its end or when it cannot be read.
std::uint32_t read_standard_input(void* buffer, std::uint32_t count);

// Writes count bytes to standard output unbuffered; true when not all of
// them could be written (its reader went away, say).
bool write_standard_output_failed(const void* bytes, std::uint32_t count);

}  // namespace n_system
