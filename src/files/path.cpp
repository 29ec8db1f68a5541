// t_path, its composed texts, and the backslash and slash splitters.
#include "files/path.h"

#include <atomic>
#include <cstring>

#include "frame/characters.h"

namespace n_files {

namespace {

// States of the double-byte scan.
enum : unsigned char { k_control, k_single, k_lead, k_trail, k_invalid };

unsigned char feed(unsigned char state, unsigned char b) {
  switch (state) {
    case k_lead:
      return n_character::is_cp932_trail(b) ? k_trail : k_invalid;
    case k_invalid:
      return b == 0 ? k_control : k_invalid;
    default:
      if (b <= 0x1F || b == 0x7F) return k_control;
      if (n_character::is_cp932_single(b)) return k_single;
      if (n_character::is_cp932_lead(b)) return k_lead;
      return k_invalid;
  }
}

// The splitting both splitters share once the root is known.
const char* next_component(const char*& cursor, char separator, std::uint32_t& length) {
  // The cursor is null when root was given a null text; there is nothing to split then.
  if (!cursor) return nullptr;
  while (*cursor == separator) ++cursor;
  // Runs of separators and a trailing one yield no empty components: "a\\b\" gives a, then b, then
  // the end.
  if (!*cursor) return nullptr;
  const char* start = cursor;
  length = scan_to_separator(start, separator);
  // The cursor rests on the separator, which the next call skips. The component is not
  // null-terminated, so callers must use length.
  cursor = start + length;
  return start;
}

}  // namespace

// Returns the number of bytes before the first real separator, or the whole length when there is
// none.
std::uint32_t scan_to_separator(const char* text, char separator) {
  if (!text) return 0;
  unsigned char state = k_control;
  std::uint32_t i = 0;
  for (; text[i]; ++i) {
    state = feed(state, static_cast<unsigned char>(text[i]));
    // The state already includes this byte, so a separator code that is the second half of a
    // character is passed over. After an invalid sequence the plain byte test applies again: 0x81
    // followed by "/" still splits there.
    if (text[i] == separator && state != k_lead && state != k_trail) break;
  }
  return i;
}

// ---- t_backslash_splitter -------------------------------------------------

const char* t_backslash_splitter::root(const char* text, std::uint32_t& length) {
  m_cursor = text;
  length = 0;
  if (!text) return nullptr;
  // An empty root is a non-null pointer with length 0, which join tells apart from the null of a
  // relative text. "\a" thus gives the root "" and then a.
  if (text[0] == '\\' && text[1] != '\\') {
    m_cursor = text + 1;
    return m_cursor;
  }
  if (text[0] == '\\') {
    // A device prefix keeps the piece after it in the root: "\\?\C:\x" has the root "\\?\C:",
    // length 6, and x as its first component.
    if ((text[2] == '.' || text[2] == '?') && text[3] == '\\') {
      const char* end = text + 4;
      while (*end && *end != '\\') ++end;
      length = static_cast<std::uint32_t>(end - text);
      m_cursor = end;
      return text;
    }
    // "\\server" stays whole so that a network path keeps its form; two
    // backslashes without a server name give the empty root.
    std::uint32_t server = scan_to_separator(text + 2, '\\');
    if (server == 0) {
      m_cursor = text + 2;
      return m_cursor;
    }
    // For "\\server\share" the length is 2 + 6 = 8, and share comes from next as an ordinary
    // component.
    length = 2 + server;
    m_cursor = text + length;
    return text;
  }
  std::uint32_t scanned = scan_to_separator(text, '\\');
  // The colon must end the first component: "C:\a" has the root "C:", but "C:a" has none and is
  // split as a relative text.
  if (scanned > 0 && text[scanned - 1] == ':') {
    length = scanned;
    m_cursor = text + scanned;
    return text;
  }
  return nullptr;
}

const char* t_backslash_splitter::next(std::uint32_t& length) {
  return next_component(m_cursor, m_separator[0], length);
}

// ---- t_slash_splitter -----------------------------------------------------

const char* t_slash_splitter::root(const char* text, std::uint32_t& length) {
  m_cursor = text;
  length = 0;
  if (!text || text[0] != '/') return nullptr;
  while (*m_cursor == '/') ++m_cursor;
  return m_cursor;
}

const char* t_slash_splitter::next(std::uint32_t& length) {
  return next_component(m_cursor, m_separator[0], length);
}

// ---- t_path ---------------------------------------------------------------

t_path::t_path() { make_empty(); }

t_path::t_path(const t_path& other) { *this = other; }

std::uint64_t t_path::next_version() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

t_path& t_path::operator=(const t_path& other) {
  if (this == &other) return *this;
  m_version = next_version();
  m_tail_at = other.m_tail_at;
  m_components = other.m_components;
  m_folder_text = other.m_folder_text;
  m_path_text = other.m_path_text;
  m_separator = other.m_separator;
  m_composed = other.m_composed;
  m_depth = other.m_depth;
  m_lost = other.m_lost || m_separator.length() != other.m_separator.length();
  // A component whose copy found no memory is empty now.
  const l_components::l_node* theirs = other.m_components.head();
  for (const l_components::l_node* mine = m_components.head(); mine && theirs && !m_lost;
       mine = mine->next, theirs = theirs->next) {
    m_lost = mine->value.length() != theirs->value.length();
  }
  if (m_lost) changed();
  return *this;
}

// Leaves one component, the place of the root, and clears m_lost. The editing calls below can
// raise m_lost but do not lower it, even when the damaged component is dropped.
void t_path::make_empty() {
  m_components.resize(1);
  m_lost = false;
  changed();
}

// Applies text to the current path: "..\b" on C:\a gives C:\b. Without a splitter the text is
// taken as one component, with "." and ".." still interpreted.
void t_path::join(const char* text, t_splitter* splitter) {
  auto take = [this](const char* component) {
    if (n_character::text_same(component, ".")) return;
    if (n_character::text_same(component, "..")) {
      drop_last();
      return;
    }
    add_component(component);
  };
  changed();
  if (!splitter) {
    take(text);
    return;
  }
  m_separator.assign(splitter->separator());
  if (m_separator.length() != n_character::text_len(splitter->separator())) m_lost = true;
  std::uint32_t length = 0;
  // A root makes the text absolute and replaces all components; with a null root the pieces are
  // appended to what is there.
  if (const char* root = splitter->root(text, length)) {
    m_components.resize(0);
    m_components.first_value().assign(root, length);
    if (m_components.first_value().length() != length) m_lost = true;
  }
  n_character::t_string scratch;
  while (const char* component = splitter->next(length)) {
    scratch.assign(component, length);
    // Components from the splitters have at least one byte, so a null copy can be told from an
    // empty one.
    if (!scratch.chars()) {
      m_lost = true;  // no memory for the copy
      continue;
    }
    take(scratch.chars());
  }
}

// Takes the text literally, "." and ".." included; interpreting those is left to join. Comparing
// lengths catches a node that exists but whose text was not stored.
void t_path::add_component(const char* text) {
  n_character::t_string* value = m_components.append_new();
  if (value) value->assign(text);
  if (!value || value->length() != n_character::text_len(text)) m_lost = true;
  changed();
}

void t_path::drop_last() {
  l_components::l_node* head = m_components.head();
  // The first component stays, so ".." at the root has no effect: C:\.. remains C:.
  if (!head || !head->next) return;
  m_components.remove_last();
  changed();
}

void t_path::replace_last(const char* text) {
  l_components::l_node* last = m_components.tail();
  if (!last) {
    add_component(text);
    return;
  }
  // A path composed whole changes only its last component's text.
  bool whole_text = m_composed && !m_lost && m_depth == m_components.node_count();
  std::size_t length = n_character::text_len(text);
  last->value.assign(text, static_cast<std::uint32_t>(length));
  if (length >= UINT32_MAX || last->value.length() != length) m_lost = true;
  changed();
  if (whole_text && !m_lost) recompose_tail(length);
}

void t_path::recompose_tail(std::size_t length) {
  std::uint32_t separator_length = m_separator.length();
  std::uint64_t total = static_cast<std::uint64_t>(m_tail_at) + length;
  if (total + separator_length + 1 > UINT32_MAX) return;
  char* path = m_path_text.reserve(static_cast<std::uint32_t>(total + 1), true);
  char* folder = path ? m_folder_text.reserve(static_cast<std::uint32_t>(total + separator_length + 1), true) : nullptr;
  if (!path || !folder) {
    m_path_text.reserve(0, false);
    m_folder_text.reserve(0, false);
    return;
  }
  const char* name = m_components.tail()->value.chars();
  if (length) n_memory::memory_copy(path + m_tail_at, name, length);
  path[total] = 0;
  if (length) n_memory::memory_copy(folder + m_tail_at, name, length);
  if (separator_length) n_memory::memory_copy(folder + total, m_separator.chars(), separator_length);
  folder[total + separator_length] = 0;
  m_depth = m_components.node_count();
  m_composed = true;
}

void t_path::assign_child(const t_path& folder, const char* name) {
  bool known = m_parent == &folder && m_parent_version == folder.m_version && m_child_version == m_version;
  if (known && whole() && folder.whole()) {
    replace_last(name);
    m_child_version = m_version;
    return;
  }
  m_parent = &folder;
  m_parent_version = folder.m_version;
  assign_child_compared(folder, name);
  m_child_version = m_version;
}

void t_path::assign_child_compared(const t_path& folder, const char* name) {
  bool below = whole() && folder.whole() && component_count() == folder.component_count() + 1 &&
               n_character::text_same(separator(), folder.separator());
  const l_components::l_node* mine = m_components.head();
  for (const l_components::l_node* theirs = folder.m_components.head(); below && theirs;
       theirs = theirs->next, mine = mine->next) {
    std::uint32_t length = theirs->value.length();
    below = mine->value.length() == length &&
            (length == 0 || std::memcmp(mine->value.chars(), theirs->value.chars(), length) == 0);
  }
  if (below) {
    replace_last(name);
    return;
  }
  *this = folder;
  add_component(name);
}

void t_path::compose() const {
  if (m_composed) return;
  if (m_lost) {
    m_path_text.reserve(0, false);
    m_folder_text.reserve(0, false);
    return;
  }
  std::uint32_t count = m_components.node_count();
  if (m_depth > count) m_depth = count;
  const char* separator = m_separator.text();
  std::uint64_t separator_length = n_character::text_len(separator);

  std::uint64_t total = 0;
  std::uint32_t i = 0;
  for (l_components::l_node* node = m_components.head(); node && (i == 0 || i < m_depth);
       node = node->next, ++i) {
    total += (i ? separator_length : 0) + node->value.length();
  }
  char* path = nullptr;
  char* folder = nullptr;
  if (total + separator_length + 1 <= UINT32_MAX) {
    path = m_path_text.reserve(static_cast<std::uint32_t>(total + 1), false);
    if (path) folder = m_folder_text.reserve(static_cast<std::uint32_t>(total + separator_length + 1), false);
  }
  if (!path || !folder) {
    // Both texts read as null; the next request tries again.
    m_path_text.reserve(0, false);
    m_folder_text.reserve(0, false);
    return;
  }
  std::uint64_t at = 0;
  i = 0;
  for (l_components::l_node* node = m_components.head(); node && (i == 0 || i < m_depth);
       node = node->next, ++i) {
    if (i && separator_length) {
      n_memory::memory_copy(path + at, separator, separator_length);
      at += separator_length;
    }
    std::uint32_t length = node->value.length();
    m_tail_at = static_cast<std::uint32_t>(at);
    if (length) n_memory::memory_copy(path + at, node->value.chars(), length);
    at += length;
  }
  path[at] = 0;
  if (at) n_memory::memory_copy(folder, path, at);
  if (separator_length) n_memory::memory_copy(folder + at, separator, separator_length);
  folder[at + separator_length] = 0;
  m_composed = true;
}

// Recomposes if a shorter prefix was asked for last. The pointer is into the path's own buffer and
// holds until the path changes or another depth is composed.
const char* t_path::folder_text() const {
  if (m_depth != m_components.node_count()) {
    m_composed = false;
    m_depth = all;
  }
  compose();
  return m_folder_text.chars();
}

// Zero stands for the whole path. A count beyond the components is clamped by compose and gives
// the whole path too.
const char* t_path::prefix_text(std::uint32_t n) const {
  if (n == 0) {
    folder_text();
    return m_path_text.chars();
  }
  if (n != m_depth) {
    m_depth = n;
    m_composed = false;
  }
  compose();
  return m_path_text.chars();
}

// ---- pieces and place_in ---------------------------------------------------

namespace {

constexpr bool k_windows =
#ifdef _WIN32
    true;
#else
    false;
#endif

bool is_separator(char c, e_cut cut) { return c == '/' || (c == '\\' && (cut == e_cut::value || k_windows)); }
bool is_separator(wchar_t c, e_cut) { return c == L'/' || c == L'\\'; }

// Length of the piece at text: up to the next separator ("\" in a value only
// where the double-byte scan marks it as separating).
std::uint32_t piece_length(const char* text, e_cut cut) {
  std::uint32_t n = cut == e_cut::value ? scan_to_separator(text, '\\') : 0;
  if (cut != e_cut::value) {
    while (text[n] && !is_separator(text[n], cut)) ++n;
    return n;
  }
  std::uint32_t slash = 0;
  while (slash < n && text[slash] != '/') ++slash;
  return slash;
}

std::uint32_t piece_length(const wchar_t* text, e_cut cut) {
  std::uint32_t n = 0;
  while (text[n] && !is_separator(text[n], cut)) ++n;
  return n;
}

// The pieces of a text after its leading separators.
template <class C>
class t_pieces {
 public:
  // rooted: the text is a whole path, whose first piece after two leading
  // separators (a server, or a device path's "." or "?") is taken as it is;
  // otherwise leading separators are empty pieces like any other.
  t_pieces(const C* text, e_cut cut, bool rooted) : m_at(text), m_cut(cut) {
    while (is_separator(*m_at, cut)) ++m_at, ++m_root;
    if (m_root > 2) m_root = 2;
    m_literal = rooted && m_root == 2;
  }

  // The leading separators: 0, 1, or 2 for two or more.
  std::uint32_t root() const { return m_root; }

  // Takes the next piece that counts ("" and "." skipped); false at the end.
  bool took_next(const C*& text, std::uint32_t& length) {
    for (;;) {
      while (is_separator(*m_at, m_cut)) ++m_at;
      if (!*m_at) return false;
      text = m_at;
      length = piece_length(m_at, m_cut);
      m_at += length;
      bool literal = m_literal;
      m_literal = false;
      if (literal || !(length == 1 && text[0] == '.')) return true;
    }
  }

 private:
  const C* m_at;
  e_cut m_cut;
  std::uint32_t m_root = 0;
  bool m_literal = false;
};

template <class C>
bool is_up(const C* text, std::uint32_t length) {
  return length == 2 && text[0] == '.' && text[1] == '.';
}

// The ".." rule over the rest of pieces: each piece that counts is kept
// (keep), a ".." takes the last one kept away (drop); a ".." with nothing
// left to take climbs above the start, which fails when climbs are refused
// and otherwise counts for nothing. The pieces kept at the end, or
// k_outside for a refused climb.
template <class C, class K, class D>
std::uint32_t walk(t_pieces<C>& pieces, bool refuse_climbs, K keep, D drop) {
  const C* piece = nullptr;
  std::uint32_t length = 0;
  std::uint32_t depth = 0;
  while (pieces.took_next(piece, length)) {
    if (!is_up(piece, length)) {
      if (!keep(piece, length)) return k_outside;
      ++depth;
    } else if (depth > 0) {
      drop();
      --depth;
    } else if (refuse_climbs) {
      return k_outside;
    }
  }
  return depth;
}

template <class C>
std::uint32_t count_only(t_pieces<C>& pieces) {
  return walk(pieces, true, [](const C*, std::uint32_t) { return true; }, [] {});
}

template <class C, class F>
std::uint32_t depth_of(const C* folder, const C* path, e_cut cut, F same) {
  if (!folder || !path) return k_outside;
  t_pieces<C> base(folder, cut, true), full(path, cut, true);
  if (base.root() != full.root()) return k_outside;
  const C* piece = nullptr;
  std::uint32_t length = 0;
  const C* other = nullptr;
  std::uint32_t other_length = 0;
  std::uint32_t count = 0;
  // The folder's pieces, each matched by the path's own: a ".." on either
  // side leaves what can be told from the texts alone.
  while (base.took_next(piece, length)) {
    if (is_up(piece, length) || !full.took_next(other, other_length) || is_up(other, other_length) ||
        !same(piece, static_cast<std::int32_t>(length), other, static_cast<std::int32_t>(other_length))) {
      return k_outside;
    }
    ++count;
  }
  // An empty text names no folder.
  if (count == 0 && base.root() == 0) return k_outside;
  return count_only(full);
}

e_place place_of_depth(std::uint32_t depth) {
  if (depth == k_outside) return e_place::outside;
  return depth > 0 ? e_place::below : e_place::folder;
}

// Exact comparison, so names differing in case are different; the wide overload lets its caller
// supply another rule.
bool same_bytes(const char* a, std::int32_t a_length, const char* b, std::int32_t b_length) {
  if (a_length != b_length) return false;
  for (std::int32_t i = 0; i < a_length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

std::uint32_t cut_pieces(char* text, char** pieces, std::uint32_t room) {
  if (!text) return room + 1;
  t_pieces<char> walked(text, e_cut::value, false);
  std::uint32_t kept = 0;
  std::uint32_t count = walk(
      walked, true,
      [&](const char* piece, std::uint32_t) {
        if (kept == room) return false;
        pieces[kept++] = text + (piece - text);
        return true;
      },
      [&] { --kept; });
  if (count == k_outside) return room + 1;
  // Each piece ends where its separator was; a piece's length does not
  // depend on the bytes before it.
  for (std::uint32_t i = 0; i < kept; ++i) pieces[i][piece_length(pieces[i], e_cut::value)] = 0;
  return kept;
}

bool resolve_pieces_failed(wchar_t* text) {
  if (!text) return true;
  t_pieces<wchar_t> walked(text, e_cut::value, false);
  // The kept pieces end at out, "\" between them: they are written behind
  // what is read, so the text is read as it was.
  std::uint32_t out = 0;
  std::uint32_t count = walk(
      walked, true,
      [&](const wchar_t* piece, std::uint32_t length) {
        if (out > 0) text[out++] = L'\\';
        for (std::uint32_t i = 0; i < length; ++i) text[out + i] = piece[i];
        out += length;
        return true;
      },
      [&] {
        while (out > 0 && text[out - 1] != L'\\') --out;
        if (out > 0) --out;
      });
  if (count == k_outside) return true;
  text[out] = 0;
  return false;
}

void os_text_pieces(const char* text, n_frame::t_array<n_character::t_string>& out) {
  out.clear().mark_handled();
  if (!text) return;
  t_pieces<char> walked(text, e_cut::os_text, false);
  walk(
      walked, false,
      [&](const char* piece, std::uint32_t length) {
        auto grown = out.resize(out.count() + 1);
        if (grown.failed()) {
          grown.mark_handled();
          return false;  // what memory allowed
        }
        out[out.count() - 1].assign(piece, length);
        return true;
      },
      [&] { out.truncate(out.count() - 1).mark_handled(); });
}

e_place place_in(const char* folder, const char* path, e_cut cut) {
  return place_of_depth(depth_of(folder, path, cut, same_bytes));
}

e_place place_in(const wchar_t* folder, const wchar_t* path,
                 bool (*same)(const wchar_t*, std::int32_t, const wchar_t*, std::int32_t)) {
  return place_of_depth(depth_in(folder, path, same));
}

std::uint32_t depth_in(const wchar_t* folder, const wchar_t* path,
                       bool (*same)(const wchar_t*, std::int32_t, const wchar_t*, std::int32_t)) {
  return depth_of(folder, path, e_cut::value, same);
}

e_place place_in(const t_path& folder, const t_path& path) {
  // A path that lost a component to memory cannot be placed, and outside is the answer whenever
  // the place cannot be told.
  if (!folder.whole() || !path.whole()) return e_place::outside;
  const char* base = folder.prefix_text(0);
  // The empty root alone composes to an empty text: it is the separator.
  if (base && !*base && folder.component_count() == 1) base = folder.separator();
  return place_in(base, path.prefix_text(0));
}

}  // namespace n_files
