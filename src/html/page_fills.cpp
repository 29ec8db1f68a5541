// The fills of a page template, one after another or in one pass.
#include "html/page_fills.h"

#include <cstring>

#include "frame/text.h"

namespace {

using t_bytes = n_frame::t_array<unsigned char>;

constexpr std::uint32_t k_fills_per_marker = 10;
// What every page marker begins with.
constexpr const char* k_page_marker_start = "<!--yqtb_page_";
constexpr std::uint32_t k_page_marker_start_length = 14;

std::uint32_t length_of(const char* text) { return static_cast<std::uint32_t>(n_character::text_len(text)); }

constexpr std::uint32_t literal_length(const char* text) {
  std::uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

using t_fills = QTBpageFills;
constexpr std::uint32_t k_marker_lengths[t_fills::k_markers] = {
    literal_length(t_fills::k_page_markers[0]), literal_length(t_fills::k_page_markers[1]),
    literal_length(t_fills::k_page_markers[2]), literal_length(t_fills::k_page_markers[3]),
    literal_length(t_fills::k_page_markers[4]), literal_length(t_fills::k_page_markers[5]),
    literal_length(t_fills::k_page_markers[6]), literal_length(t_fills::k_page_markers[7]),
    literal_length(t_fills::k_page_markers[8])};

// Whether the count bytes at text end with a nonempty proper prefix of marker.
bool ends_with_part_of(const unsigned char* text, std::uint32_t count, const char* marker) {
  std::uint32_t length = length_of(marker);
  for (std::uint32_t part = 1; part < length && part <= count; ++part) {
    const unsigned char* tail = text + count - part;
    std::uint32_t i = 0;
    while (i < part && tail[i] == static_cast<unsigned char>(marker[i])) ++i;
    if (i == part) return true;
  }
  return false;
}

// Whether the count bytes at text hold "<!--" or end with "<", "<!" or "<!-".
// Markup holds many "<" but few "!": the search goes by the "!".
bool holds_or_ends_with_comment_start(const char* text, std::uint32_t count) {
  if (count == 0) return false;
  const char* end = text + count;
  if (end[-1] == '<') return true;
  for (const char* at = text + 1; at < end;) {
    at = static_cast<const char*>(std::memchr(at, '!', static_cast<std::size_t>(end - at)));
    if (!at) return false;
    if (at[-1] == '<' && (at + 1 == end || (at[1] == '-' && (at + 2 == end || at[2] == '-')))) return true;
    ++at;
  }
  return false;
}

}  // namespace

bool n_html::replace_marker_failed(t_bytes& bytes, const char* marker, const char* text, std::uint32_t text_length,
                           std::uint32_t& replaced) {
  replaced = 0;
  std::uint32_t marker_length = length_of(marker);
  // Every search is as if from the start: the bytes before the last
  // occurrence held none, so a new one can begin no earlier than a marker's
  // length before the end of those bytes.
  std::uint32_t from = 0;
  for (std::uint32_t fill = 0; fill < k_fills_per_marker; ++fill) {
    const char* start = reinterpret_cast<const char*>(bytes.buffer());
    const char* found =
        start ? n_character::text_find(start + from, bytes.count() - from, marker, marker_length) : nullptr;
    if (!found) return false;
    std::uint32_t at = static_cast<std::uint32_t>(found - start);
    std::uint32_t old_size = bytes.count();
    std::uint32_t size = old_size - marker_length + text_length;
    std::uint32_t rest = old_size - at - marker_length;
    // In place: the bytes after the marker move to their new place, the text comes between.
    if (size > old_size) {
      auto sized = bytes.resize(size);
      if (sized.failed()) {
        sized.mark_handled();
        return true;
      }
    }
    n_memory::memory_move(bytes.buffer() + at + marker_length, rest, bytes.buffer() + at + text_length);
    n_memory::memory_copy(bytes.buffer() + at, text, text_length);
    if (size < old_size) bytes.resize(size).mark_handled();  // shrinking keeps the buffer
    from = at + 1 > marker_length ? at + 1 - marker_length : 0;
    ++replaced;
  }
  return false;
}

std::uint32_t QTBpageFills::index_of(const char* marker) {
  // The markers come from a few literals: each one's index is looked for
  // once, and then only confirmed (terminator included).
  for (const l_known& known : m_known) {
    if (known.marker == marker && known.index < k_markers &&
        std::memcmp(marker, k_page_markers[known.index], k_marker_lengths[known.index] + 1) == 0) {
      return known.index;
    }
  }
  std::uint32_t index = marker_index(marker);
  m_known[m_next_known] = l_known{marker, index};
  m_next_known = (m_next_known + 1) % k_known;
  return index;
}

std::uint32_t QTBpageFills::marker_index(const char* marker) {
  std::uint32_t length = length_of(marker);
  for (std::uint32_t i = 0; i < k_markers; ++i) {
    if (k_marker_lengths[i] == length && std::memcmp(marker, k_page_markers[i], length) == 0) return i;
  }
  return k_markers;
}

void QTBpageFills::clear() {
  m_fills.truncate(0).mark_handled();
  m_texts.truncate(0).mark_handled();
}

bool QTBpageFills::add_failed(const char* marker, const char* text, std::uint32_t length) {
  l_fill fill{marker, index_of(marker), m_texts.count(), length};
  auto texts = m_texts.insert(m_texts.count(), text, length);
  if (texts.failed()) {
    texts.mark_handled();
    return true;
  }
  auto fills = m_fills.push_back(fill);
  if (fills.failed()) {
    fills.mark_handled();
    m_texts.truncate(fill.offset).mark_handled();
    return true;
  }
  return false;
}

bool QTBpageFills::add_failed(const char* marker, std::initializer_list<const char*> pieces) {
  constexpr std::uint32_t k_most = 8;
  const char* texts[k_most];
  std::uint32_t lengths[k_most];
  std::uint32_t count = 0;
  std::uint64_t total = 0;
  for (const char* piece : pieces) {
    if (count == k_most) return true;
    texts[count] = piece;
    lengths[count] = length_of(piece);
    total += lengths[count++];
  }
  return add_failed(marker, texts, lengths, count, total);
}

bool QTBpageFills::add_failed(const char* marker, const char* const* pieces, const std::uint32_t* lengths,
                              std::uint32_t count, std::uint64_t total) {
  std::uint32_t offset = m_texts.count();
  if (total > 0xFFFFFFF0u - offset) return true;
  // The room for all pieces at once, then each copied in.
  auto sized = m_texts.resize(offset + static_cast<std::uint32_t>(total));
  if (sized.failed()) {
    sized.mark_handled();
    m_texts.truncate(offset).mark_handled();
    return true;
  }
  char* to = m_texts.buffer() + offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    n_memory::memory_copy(to, pieces[i], lengths[i]);
    to += lengths[i];
  }
  l_fill fill{marker, index_of(marker), offset, static_cast<std::uint32_t>(total)};
  auto fills = m_fills.push_back(fill);
  if (fills.failed()) {
    fills.mark_handled();
    m_texts.truncate(offset).mark_handled();
    return true;
  }
  return false;
}

bool QTBpageFills::apply_failed(t_bytes& bytes, std::uint32_t& replaced) const {
  replaced = 0;
  for (const l_fill& fill : m_fills) {
    std::uint32_t made = 0;
    bool failed = n_html::replace_marker_failed(bytes, fill.marker, m_texts.buffer() + fill.offset, fill.length, made);
    replaced += made;
    if (failed) return true;
  }
  return false;
}

void QTBpageFills::analyse(const t_bytes& bytes) {
  std::uint32_t count = bytes.count();
  if (m_analysed && m_template.count() == count &&
      (count == 0 || std::memcmp(m_template.buffer(), bytes.buffer(), count) == 0)) {
    return;
  }
  m_analysed = false;
  m_slots.truncate(0).mark_handled();
  auto copied = m_template.assign(bytes.buffer(), count);
  if (copied.failed()) {
    copied.mark_handled();
    return;
  }
  const char* start = reinterpret_cast<const char*>(bytes.buffer());
  bool inert = true;
  std::uint32_t literal = 0;  // where the bytes since the last marker begin
  for (std::uint32_t from = 0; start && from < count;) {
    const char* found = n_character::text_find(start + from, count - from, k_page_marker_start,
                                               k_page_marker_start_length);
    if (!found) break;
    std::uint32_t at = static_cast<std::uint32_t>(found - start);
    std::uint32_t marker = k_markers;
    for (std::uint32_t i = 0; i < k_markers && marker == k_markers; ++i) {
      std::uint32_t length = k_marker_lengths[i];
      if (length <= count - at && std::memcmp(found, k_page_markers[i], length) == 0) marker = i;
    }
    if (marker == k_markers) {
      // The start of a marker that is none: plain bytes.
      from = at + 1;
      continue;
    }
    // The bytes before a marker must not end with a part of one that a text could complete.
    for (std::uint32_t i = 0; i < k_markers && inert; ++i) {
      if (ends_with_part_of(bytes.buffer() + literal, at - literal, k_page_markers[i])) inert = false;
    }
    auto slot = m_slots.push_back(l_slot{at, marker});
    if (slot.failed()) {
      slot.mark_handled();
      return;
    }
    from = literal = at + k_marker_lengths[marker];
  }
  m_inert_template = inert;
  m_analysed = true;
}

bool QTBpageFills::texts_are_inert() const {
  for (std::uint32_t i = 0; i < m_fills.count(); ++i) {
    const l_fill& fill = m_fills[i];
    if (fill.index == k_markers) return false;
    // A marker filled twice would fill what the first fill brought in.
    for (std::uint32_t j = 0; j < i; ++j) {
      if (m_fills[j].index == fill.index) return false;
    }
    // A text holds no start of a comment, and ends with no part of one.
    if (holds_or_ends_with_comment_start(m_texts.buffer() + fill.offset, fill.length)) return false;
  }
  return true;
}

bool QTBpageFills::compose_failed(const t_bytes& bytes, t_bytes& out, bool& one_pass, std::uint32_t& replaced) {
  replaced = 0;
  analyse(bytes);
  one_pass = m_analysed && m_inert_template && texts_are_inert();
  if (!one_pass) {
    out.truncate(0).mark_handled();
    return false;
  }
  // Which fill each slot takes: the first ten of its marker, if that marker is filled.
  const l_fill* by_marker[k_markers] = {};
  for (const l_fill& fill : m_fills) by_marker[fill.index] = &fill;
  std::uint32_t taken[k_markers] = {};
  std::uint64_t size = bytes.count();
  for (const l_slot& slot : m_slots) {
    const l_fill* fill = by_marker[slot.marker];
    if (!fill || taken[slot.marker] == k_fills_per_marker) continue;
    ++taken[slot.marker];
    size = size - k_marker_lengths[slot.marker] + fill->length;
  }
  if (size > 0xFFFFFFF0u) {
    out.truncate(0).mark_handled();
    return true;
  }
  // The last page's bytes are overwritten: only a growth is zeroed first.
  auto sized = size == 0 ? out.truncate(0) : out.resize(static_cast<std::uint32_t>(size));
  if (sized.failed()) {
    sized.mark_handled();
    out.truncate(0).mark_handled();
    return true;
  }
  unsigned char* to = out.buffer();
  std::uint32_t from = 0;
  for (std::uint32_t& n : taken) n = 0;
  for (const l_slot& slot : m_slots) {
    const l_fill* fill = by_marker[slot.marker];
    if (!fill || taken[slot.marker] == k_fills_per_marker) continue;
    ++taken[slot.marker];
    n_memory::memory_copy(to, bytes.buffer() + from, slot.at - from);
    to += slot.at - from;
    n_memory::memory_copy(to, m_texts.buffer() + fill->offset, fill->length);
    to += fill->length;
    from = slot.at + k_marker_lengths[slot.marker];
    ++replaced;
  }
  n_memory::memory_copy(to, bytes.buffer() + from, bytes.count() - from);
  return false;
}
