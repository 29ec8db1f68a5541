// Paths as lists of components, and the splitters that cut path texts.
#pragma once

#include <cstdint>

#include "frame/array.h"
#include "frame/list.h"
#include "frame/tstring.h"

namespace n_files {

// Cuts a path text into its root and components. Pointers returned point into
// the text given to root, which must outlive the splitting.
class t_splitter {
 public:
  virtual ~t_splitter() = default;
  // The next component and its length; null when none is left.
  virtual const char* next(std::uint32_t& length) = 0;
  // Starts splitting text: its root and the root's length; null when the text has none.
  virtual const char* root(const char* text, std::uint32_t& length) = 0;
  // The text put between components.
  virtual const char* separator() const = 0;
};

// Windows syntax: drives and other texts ending in a colon before the first
// separator, "\" and "\\" roots, the "\\.\" and "\\?\" prefixes and
// "\\server" network roots; a 0x5C that is the second byte of a double-byte
// character never separates.
class t_backslash_splitter : public t_splitter {
 public:
  t_backslash_splitter() = default;
  const char* next(std::uint32_t& length) override;
  const char* root(const char* text, std::uint32_t& length) override;
  const char* separator() const override { return m_separator; }

 private:
  char m_separator[2] = {'\\', 0};
  const char* m_cursor = nullptr;  // null until root starts a text
};

// POSIX syntax: a text beginning with "/" (any number of them) has the empty
// root; any other text has no root. There are no drives: "C:" is a component.
class t_slash_splitter : public t_splitter {
 public:
  t_slash_splitter() = default;
  const char* next(std::uint32_t& length) override;
  const char* root(const char* text, std::uint32_t& length) override;
  const char* separator() const override { return m_separator; }

 private:
  char m_separator[2] = {'/', 0};
  const char* m_cursor = nullptr;
};

// The splitter of the system's own paths: the backslash splitter on Windows.
#ifdef _WIN32
using t_os_splitter = t_backslash_splitter;
#else
using t_os_splitter = t_slash_splitter;
#endif

// Length of the bytes of text before the first separator byte that the
// double-byte scan marks as separating (or before the end).
std::uint32_t scan_to_separator(const char* text, char separator);

// The path rule: every answer of where a text leads is given here.
//
// A text is cut into pieces at its separators: in a CP932 text (a path or a
// value of the book) at "/" and at a "\" that the double-byte scan marks as
// separating, in a wide text at either, in an OS text (UTF-8) at "/" and on
// Windows at "\" too. Empty pieces and "." count for nothing; ".." takes the
// piece before it away.
enum class e_cut : std::uint8_t {
  value,   // CP932 paths and values, wide texts
  os_text  // the system's own texts, UTF-8
};

// The pieces kept of a text that names something below a folder (a value
// below the book's folder), cut in place: each ends with a NUL, the count is
// returned; room + 1 when ".." would climb above the text's start, or more
// than room pieces are left.
std::uint32_t cut_pieces(char* text, char** pieces, std::uint32_t room);
// A wide text below a folder, its pieces joined by "\" in place; true when
// ".." would climb above its start.
bool resolve_pieces_failed(wchar_t* text);
// The pieces of an absolute OS text, as the system reads them: a ".." with
// nothing before it counts for nothing. What fitted in memory.
void os_text_pieces(const char* text, n_frame::t_array<n_character::t_string>& out);

// Where a path lies against a folder, told from their texts alone, cut as
// above; the first piece after two leading separators (a server, or a device
// path's "." or "?") counts as it is written. The leading separators (none,
// one, two or more) must agree, then each of the folder's pieces the path's
// next; a ".." in either that part, or one after it that climbs above the
// folder, leaves the path outside.
enum class e_place {
  outside,  // elsewhere, above, or a text is missing (an empty folder names none)
  folder,   // the folder itself: "F", "F/", "F/.", "F/x/.."
  below     // something inside the folder: "F/x", "F/x/../y"
};
e_place place_in(const char* folder, const char* path, e_cut cut = e_cut::value);
// The same for wide texts, each piece compared by same (two texts and their lengths).
e_place place_in(const wchar_t* folder, const wchar_t* path,
                 bool (*same)(const wchar_t*, std::int32_t, const wchar_t*, std::int32_t));
// How many pieces below the folder the wide path lies (0: the folder
// itself, 1: directly in it), or k_outside.
constexpr std::uint32_t k_outside = UINT32_MAX;
std::uint32_t depth_in(const wchar_t* folder, const wchar_t* path,
                       bool (*same)(const wchar_t*, std::int32_t, const wchar_t*, std::int32_t));

inline bool lies_below(const char* folder, const char* path) { return place_in(folder, path) == e_place::below; }
inline bool lies_below(const wchar_t* folder, const wchar_t* path,
                       bool (*same)(const wchar_t*, std::int32_t, const wchar_t*, std::int32_t)) {
  return place_in(folder, path, same) == e_place::below;
}

class t_path {
 public:
  using l_components = n_frame::t_list2<n_character::t_string, n_memory::t_allocator>;
  static constexpr std::uint32_t all = UINT32_MAX;

  t_path();
  // Copies of the component list that cannot be allocated are thrown.
  t_path(const t_path& other);
  t_path& operator=(const t_path& other);
  ~t_path() = default;

  // Exactly one empty component; an allocation failure is thrown.
  void make_empty();
  // Adds the components of text; a root in it replaces every component.
  // Without a splitter the whole text is one component. "." is skipped, ".."
  // drops the last component but never the root.
  void join(const char* text, t_splitter* splitter);
  void join(const char* text) { join(text, nullptr); }
  // Appends text as one component; adds nothing when no memory.
  void add_component(const char* text);
  // False once a component, its text or the separator was lost to exhausted
  // memory (here or in the path copied): such a path names no file, and its
  // texts are null until make_empty.
  bool whole() const { return !m_lost; }
  // Removes the last component unless it is the only one.
  void drop_last();
  // The last component becomes text, in its own buffer where that has room.
  void replace_last(const char* text);
  // The path becomes folder with name below it; a path already one name
  // below folder only changes its last component (no copy of every component).
  void assign_child(const t_path& folder, const char* name);
  std::uint32_t component_count() const { return m_components.node_count(); }

  // The texts below belong to the path: valid until the next call of either
  // or the next change of the path; null when memory ran out.
  // The whole path followed by the separator.
  const char* folder_text() const;
  // The first n components (0: all of them) joined by the separator.
  const char* prefix_text(std::uint32_t n) const;

  const char* separator() const { return m_separator.chars(); }
  const l_components& components() const { return m_components; }
  // A number that changes with every change of the path, never given to another.
  std::uint64_t version() const { return m_version; }

 private:
  void compose() const;
  // The composed texts of a path composed whole, after its last component
  // (now length bytes) changed.
  void recompose_tail(std::size_t length);
  // assign_child by comparing the components.
  void assign_child_compared(const t_path& folder, const char* name);
  void changed() {
    m_composed = false;
    m_depth = all;
    m_version = next_version();
  }
  // A number never given before: every change of a path gives it a new one.
  static std::uint64_t next_version();

  l_components m_components;
  mutable n_character::t_string m_folder_text;
  mutable n_character::t_string m_path_text;
  n_character::t_string m_separator;
  mutable bool m_composed = false;
  mutable std::uint32_t m_depth = all;
  mutable std::uint32_t m_tail_at = 0;  // where the last component begins in the composed m_path_text
  bool m_lost = false;
  std::uint64_t m_version = 0;
  // The folder that the last assign_child put this path below, its version
  // then and this path's version after: both unchanged since, the path is
  // still that folder's child.
  const t_path* m_parent = nullptr;
  std::uint64_t m_parent_version = 0;
  std::uint64_t m_child_version = 0;
};

// The place of path in folder by their texts; the empty root alone is "/" or
// "\". A path that lost memory lies nowhere.
e_place place_in(const t_path& folder, const t_path& path);
inline bool lies_below(const t_path& folder, const t_path& path) { return place_in(folder, path) == e_place::below; }

}  // namespace n_files
