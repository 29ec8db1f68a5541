// Byte-wise text routines of the framework. A null text reads as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace n_character {

// Rank of every byte in the sort order of names; a permutation of 0..255.
extern const unsigned char g_collation_order[256];

// Inline, so that the length of a literal is known when compiling.
inline std::size_t text_len(const char* text) { return text ? std::strlen(text) : 0; }
// Copies min(length, limit, capacity - 1) bytes and terminates; returns the count.
std::size_t text_copy(char* buffer, std::size_t capacity, const char* text, std::size_t limit);
// Appends within capacity - 1 bytes and terminates; excess bytes are dropped.
void text_append(char* buffer, std::size_t capacity, const char* text);
// Keeps the bytes [from, to) of the buffer's text, moved to the start.
void text_keep(char* buffer, std::size_t capacity, std::size_t from, std::size_t to);
void text_drop_front(char* buffer, std::size_t capacity, std::size_t count);
// Removes space, tab, CR and LF at both ends, in place.
void text_trim(char* text);
// The same for a text of length bytes; returns the length it has then.
std::size_t text_trim(char* text, std::size_t length);
// Byte equality of two non-empty texts; two empty texts are not the same.
bool text_same(const char* a, const char* b);
// -1, 0, 1 in the collation order: case folded first, then lower case first.
int text_compare(const char* a, const char* b);
// First occurrence of sequence in range, or null.
const char* text_find(const char* range, std::size_t range_length, const char* sequence,
                      std::size_t sequence_length);
// The optimal string alignment distance of a and b in characters (a CP932
// lead byte and its trail are one), ASCII letters' case aside: how many
// insertions, deletions, substitutions and swaps of neighbours turn one into
// the other. Counting stops above limit, and a text of more than 64
// characters is not counted: the answer is then limit + 1.
std::uint32_t text_distance(const char* a, const char* b, std::uint32_t limit);

}  // namespace n_character
