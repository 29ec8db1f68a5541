// The byte-wise text routines: length, copy, append, trim, compare, find.
#include "frame/text.h"

#include <cstring>

#include "frame/allocator.h"
#include "frame/characters.h"

namespace n_character {

namespace {

// Handles NUL-terminated texts byte by byte: measuring, bounded copying, cutting, trimming,
// comparing and searching. The writers that take a capacity keep its last byte for the NUL, and
// trimming and dropping both end in text_keep, which moves the kept bytes to the front. The ranks
// built here at compile time put punctuation before digits and digits before letters, with each
// lower-case letter directly before its upper-case partner. text_compare depends on that pairing
// to fold case.
struct l_collation {
  unsigned char rank[256];
  constexpr l_collation() : rank() {
    for (int b = 0; b < 256; ++b) rank[b] = static_cast<unsigned char>(b);
    for (int b = 0x3A; b <= 0x40; ++b) rank[b] = static_cast<unsigned char>(48 + b - 0x3A);
    for (int b = 0x5B; b <= 0x60; ++b) rank[b] = static_cast<unsigned char>(55 + b - 0x5B);
    for (int b = 0x7B; b <= 0x7E; ++b) rank[b] = static_cast<unsigned char>(61 + b - 0x7B);
    for (int b = 0x30; b <= 0x39; ++b) rank[b] = static_cast<unsigned char>(65 + b - 0x30);
    for (int k = 0; k < 26; ++k) {
      rank['a' + k] = static_cast<unsigned char>(75 + 2 * k);
      rank['A' + k] = static_cast<unsigned char>(76 + 2 * k);
    }
  }
};

constexpr l_collation k_collation;

bool is_white(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// Ranks of a lower-case letter and its upper-case partner.
bool case_pair(unsigned a, unsigned b) {
  unsigned lo = a < b ? a : b, hi = a < b ? b : a;
  // Lower-case ranks are odd, so 75 and 76 (a, A) pair up, while 76 and 77 (A, b) are neighbours
  // but no pair.
  return (lo & 1u) && lo > 74 && hi < 127 && hi == lo + 1;
}

// memchr stops at the first NUL it meets: no byte past the text's end is needed.
std::size_t bounded_len(const char* text, std::size_t limit) {
  const void* end = limit ? std::memchr(text, 0, limit) : nullptr;
  return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : limit;
}

}  // namespace

// Expanded from the constexpr ranks, so the exported table cannot differ from the one text_compare
// uses, and it is filled before any dynamic initialisation runs.
const unsigned char g_collation_order[256] = {
#define R(i) k_collation.rank[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

std::size_t text_copy(char* buffer, std::size_t capacity, const char* text, std::size_t limit) {
  if (!buffer || capacity == 0) return 0;
  std::size_t max = capacity - 1 < limit ? capacity - 1 : limit;
  std::size_t n = text ? bounded_len(text, max) : 0;
  n_memory::memory_move(text, n, buffer);
  buffer[n] = 0;
  return n;
}

void text_append(char* buffer, std::size_t capacity, const char* text) {
  if (!buffer || capacity == 0) return;
  // Ending the buffer first bounds the length taken below to capacity - 1, so the room left cannot
  // wrap below zero.
  buffer[capacity - 1] = 0;
  if (!text || !*text) return;
  std::size_t used = text_len(buffer);
  std::size_t n = bounded_len(text, capacity - 1 - used);
  n_memory::memory_move(text, n, buffer + used);
  buffer[used + n] = 0;
}

void text_keep(char* buffer, std::size_t capacity, std::size_t from, std::size_t to) {
  if (!buffer || capacity == 0) return;
  std::size_t length = bounded_len(buffer, capacity - 1);
  // Offsets past the text shrink to its length; an empty or reversed range then leaves an empty
  // text.
  if (from > length) from = length;
  if (to > length) to = length;
  if (from >= to) {
    buffer[0] = 0;
    return;
  }
  n_memory::memory_move(buffer + from, to - from, buffer);
  buffer[to - from] = 0;
}

void text_drop_front(char* buffer, std::size_t capacity, std::size_t count) {
  if (!buffer || capacity == 0) return;
  std::size_t length = bounded_len(buffer, capacity - 1);
  text_keep(buffer, capacity, count < length ? count : length, length);
}

void text_trim(char* text) {
  if (!text || !*text) return;
  text_trim(text, text_len(text));
}

std::size_t text_trim(char* text, std::size_t length) {
  if (!text || length == 0) return 0;
  std::size_t front = 0;
  while (front < length && is_white(static_cast<unsigned char>(text[front]))) ++front;
  if (front == length) {
    text[0] = 0;
    return 0;
  }
  std::size_t back = length - 1;
  while (back > front && is_white(static_cast<unsigned char>(text[back]))) --back;
  std::size_t kept = back + 1 - front;
  if (front > 0) n_memory::memory_move(text + front, kept, text);
  text[kept] = 0;
  return kept;
}

bool text_same(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  return std::strcmp(a, b) == 0;
}

int text_compare(const char* a, const char* b) {
  if (!a || !b) return (!a && !b) ? 0 : (!a ? -1 : 1);
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
  while (*pa == *pb && *pa) {
    ++pa;
    ++pb;
  }
  // The exactly equal start is behind; this first difference is remembered because it decides when
  // the texts turn out to differ in case alone.
  const unsigned char* fold_a = pa;
  const unsigned char* fold_b = pb;
  const unsigned char* rank = k_collation.rank;
  bool advanced = false;
  while (*pa && *pb && (rank[*pa] == rank[*pb] || case_pair(rank[*pa], rank[*pb]))) {
    ++pa;
    ++pb;
    advanced = true;
  }
  // Both ended: 0 is returned only for identical bytes, so names differing in case stay distinct
  // keys. "Ab" against "aB" gives 1, since A (76) ranks after a (75) at the first difference.
  if (*pa == 0 && *pb == 0) {
    if (!advanced) return 0;
    return rank[*fold_a] < rank[*fold_b] ? -1 : 1;
  }
  // A real difference outweighs any case difference before it: "ab" sorts before "AC" because b
  // (77) is below C (80). A text that ends first meets NUL, rank 0, and sorts first.
  return rank[*pa] < rank[*pb] ? -1 : 1;
}

const char* text_find(const char* range, std::size_t range_length, const char* sequence,
                      std::size_t sequence_length) {
  if (!range || !sequence || sequence_length > range_length) return nullptr;
  // Also keeps sequence[0] from being read when there is no first byte.
  if (sequence_length == 0) return range;
  // Candidates are found by their first byte; a template is searched once per marker fill.
  const char* last = range + (range_length - sequence_length);
  // Only starts from which the whole sequence still fits are tried, so the reads at at[1] and in
  // memcmp stay inside the range. A range of 10 and a sequence of 3 give the starts 0 to 7.
  for (const char* at = range; at <= last; ++at) {
    at = static_cast<const char*>(std::memchr(at, sequence[0], static_cast<std::size_t>(last - at) + 1));
    if (!at) return nullptr;
    // Markup holds many "<": the second byte settles most candidates.
    if (sequence_length > 1 && at[1] != sequence[1]) continue;
    if (std::memcmp(at, sequence, sequence_length) == 0) return at;
  }
  return nullptr;
}

namespace {

constexpr std::uint32_t k_distance_longest = 64;

// The characters of text, an ASCII letter in lower case; false when it has more than fit.
bool characters_fit(const char* text, std::uint16_t (&out)[k_distance_longest], std::uint32_t& count) {
  count = 0;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); at && *at;) {
    if (count == k_distance_longest) return false;
    std::uint16_t c = *at++;
    if (is_cp932_lead(static_cast<unsigned char>(c)) && *at) c = static_cast<std::uint16_t>(c << 8 | *at++);
    if (c < 0x80) c = ascii_lower(static_cast<unsigned char>(c));
    out[count++] = c;
  }
  return true;
}

}  // namespace

std::uint32_t text_distance(const char* a, const char* b, std::uint32_t limit) {
  std::uint16_t x[k_distance_longest], y[k_distance_longest];
  std::uint32_t n = 0, m = 0;
  std::uint32_t over = limit + 1 > limit ? limit + 1 : limit;
  if (!characters_fit(a, x, n) || !characters_fit(b, y, m) || (n > m ? n - m : m - n) > limit) return over;
  // Three rows of the table, row i at (i + 2) % 3: two back, one back and the one being filled.
  std::uint32_t rows[3][k_distance_longest + 1];
  for (std::uint32_t j = 0; j <= m; ++j) rows[2][j] = j;
  for (std::uint32_t i = 1; i <= n; ++i) {
    std::uint32_t* before = rows[i % 3];
    std::uint32_t* above = rows[(i + 1) % 3];
    std::uint32_t* row = rows[(i + 2) % 3];
    row[0] = i;
    std::uint32_t least = row[0];
    for (std::uint32_t j = 1; j <= m; ++j) {
      std::uint32_t best = above[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      if (above[j] + 1 < best) best = above[j] + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1] && before[j - 2] + 1 < best) {
        best = before[j - 2] + 1;
      }
      row[j] = best;
      if (best < least) least = best;
    }
    // No later row can come back under the least of this one.
    if (least > limit) return over;
  }
  std::uint32_t distance = rows[(n + 2) % 3][m];
  return distance > limit ? over : distance;
}

}  // namespace n_character
