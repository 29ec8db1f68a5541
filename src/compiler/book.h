// The book model: pages in document order, the chapters that composition
// groups them into, and the label indexes through which jumps resolve.
// A page keeps what composition and the output need to know of it: its
// numbers and lines, its properties, label, jump and choices in a few exact
// bytes of the book's own blocks, and where its lines lie in the document;
// its text lines are read again from there when they are written
// (QTBcompiler::read_texts_failed), never held for the whole book.
// Convention of the add_page operations: they return true when the page
// could not be added (no memory; nothing changed) and set `earlier` to the
// page number already stored for the page's label, or 0 when the label was
// entered (or the page has none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/allocator.h"
#include "frame/array.h"
#include "frame/counted.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/tstring.h"

// Bytes kept as long as their owner: blocks that only grow in number, each
// beginning with the previous one's address, all released together. Blocks
// double from 1 KiB up to a largest size, so that a small owner stays small.
class QTBblocks {
 public:
  explicit QTBblocks(std::uint32_t largest) : m_largest(largest) {}
  QTBblocks(const QTBblocks&) = delete;
  QTBblocks& operator=(const QTBblocks&) = delete;
  ~QTBblocks();

  // size bytes, aligned to align (a power of two, at most 16), zero-filled; null when no memory.
  void* carve(std::uint32_t size, std::uint32_t align = 4);

 private:
  char* m_block = nullptr;
  std::uint32_t m_used = 0;
  std::uint32_t m_room = 0;
  std::uint32_t m_largest;
};

// Label → page number; keys are the first 255 bytes of a label, each held
// in exact bytes with its entry in blocks that the index owns.
class QTBlabelIndex {
 public:
  using t_exception = n_frame::t_status<QTBlabelIndex, 5>;
  static constexpr std::uint32_t k_key_limit = 255;

  QTBlabelIndex() = default;
  QTBlabelIndex(const QTBlabelIndex&) = delete;
  QTBlabelIndex& operator=(const QTBlabelIndex&) = delete;

  // The page number stored for label, or 0 when absent.
  std::uint32_t find_label(const char* label) const;
  // 0 when the entry was added, else the page number already stored (the
  // entry is kept). An empty label is never a key: nothing is added, 0.
  // An entry that cannot be allocated throws t_exception.
  std::uint32_t add_label(const char* label, std::uint32_t page);

 private:
  struct l_entry;
  // Entry with key at the tree position for key; last and right say where a new one goes.
  l_entry* search(const char* key, l_entry*& last, bool& right) const;

  l_entry* m_root = nullptr;
  QTBblocks m_blocks{64 * 1024};
};

// One text of a page: never null.
class QTBtext {
 public:
  explicit QTBtext(const char* text) : m_text(text ? text : "") {}
  const char* chars() const { return m_text; }
  const char* text() const { return m_text; }
  std::uint32_t length() const { return static_cast<std::uint32_t>(n_character::text_len(m_text)); }

 private:
  const char* m_text;
};

// Terminated texts in one block of exact bytes once compacted: a header of
// sizes, the characters after it, one entry of W 32-bit words per text from
// the back (the first word the text's offset, the others the caller's). An
// empty list holds no block: the list itself is one pointer. The page being
// read keeps its properties and choices in such lists.
template <std::uint32_t W>
class QTBtextList {
 public:
  using t_exception = n_frame::t_status<QTBtextList, 1>;

  QTBtextList() = default;
  QTBtextList(const QTBtextList&) = delete;
  QTBtextList& operator=(const QTBtextList&) = delete;
  ~QTBtextList() { n_memory::t_allocator::release(m_block); }

  std::uint32_t count() const { return m_block ? head()->count : 0; }
  QTBtext operator[](std::uint32_t i) const { return QTBtext(characters() + entry(i)[0]); }
  // Word k (1 to W - 1) of entry i.
  std::uint32_t word(std::uint32_t i, std::uint32_t k) const { return entry(i)[k]; }

  // Appends text (none stores "") with the words after its offset; on failure nothing changes.
  t_exception append(const char* text, const std::uint32_t* words = nullptr);
  void swap(QTBtextList& other) {
    l_head* kept = m_block;
    m_block = other.m_block;
    other.m_block = kept;
  }
  // Drops the last text; the block keeps its room.
  void drop_last() {
    if (count() == 0) return;
    head()->bytes = entry(--head()->count)[0];
  }
  // Drops every text; the block keeps its room for the next ones.
  void clear() {
    if (!m_block) return;
    head()->count = 0;
    head()->bytes = sizeof(l_head);
  }

 private:
  struct l_head {
    std::uint32_t bytes;  // header and characters in use, terminators included
    std::uint32_t room;   // bytes in the block, a multiple of 4
    std::uint32_t count;
    std::uint32_t unused;
  };
  static constexpr std::uint32_t k_entry = W * 4;
  static std::uint64_t fitted(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }
  l_head* head() const { return m_block; }
  char* characters() const { return reinterpret_cast<char*>(m_block); }
  std::uint32_t* entry(std::uint32_t i) const {
    return reinterpret_cast<std::uint32_t*>(characters() + m_block->room - (i + 1) * k_entry);
  }
  // Copies the header, texts and entries into a block of room bytes; true when it cannot be had.
  bool move_to_failed(std::uint32_t room);

  l_head* m_block = nullptr;
};

// A property found on a page: its value, or none.
class QTBproperty {
 public:
  QTBproperty() = default;
  explicit QTBproperty(const char* value) : m_value(value) {}
  explicit operator bool() const { return m_value != nullptr; }
  bool operator==(std::nullptr_t) const { return m_value == nullptr; }
  const QTBproperty* operator->() const { return this; }
  // Only for a property that is there.
  QTBtext value() const { return QTBtext(m_value); }

 private:
  const char* m_value = nullptr;
};

// The properties of the page being read by name, in the order first stored:
// names and values in one list.
class QTBdraftProperties {
 public:
  // The property named exactly name, or none.
  QTBproperty find_child(const char* name) const;
  // Stores value (none stores "") under name, both as given; a name stored
  // before takes the new value. True when the list could not grow (nothing changed).
  bool store_failed(const char* name, const char* value);
  std::uint32_t count() const { return m_pairs.count() / 2; }
  const char* name(std::uint32_t i) const { return m_pairs[2 * i].chars(); }
  const char* value(std::uint32_t i) const { return m_pairs[2 * i + 1].chars(); }
  void clear() { m_pairs.clear(); }

 private:
  QTBtextList<1> m_pairs;  // name i at entry 2i, its value at 2i + 1
};

// The page the reader is reading: what QTBbook::add_page makes a page of.
class QTBpageDraft {
 public:
  // Empties it for the next page; its lists keep their room.
  void clear();
  bool has_label() const { return label.length() > 0; }
  // Appends one choice (label, caption and line together); an allocation
  // failure leaves both lists as they were and throws the list's exception.
  void add_choice(const char* label, const char* caption, std::uint32_t line);

  std::uint32_t first_line = 0;  // source line that opened the page
  std::uint32_t label_line = 0;  // source line of the label; 0 when none
  std::uint32_t jump_line = 0;   // source line of the jump in force; 0 when none
  std::uint32_t text_lines = 0;  // text lines read so far
  bool jump_declared = false;
  std::uint64_t start = 0;   // where the page's first line begins in the document
  std::uint64_t end = 0;     // where its last line so far ends (before its line break)
  QTBdraftProperties properties;
  n_character::t_string label;  // trimmed; empty when none
  n_character::t_string jump;   // empty for the default jump and for none
  QTBtextList<2> choice_labels;    // each with its source line
  QTBtextList<1> choice_captions;  // as long as choice_labels
};

// The properties of a page, in the order first stored.
class QTBpageProperties {
 public:
  QTBpageProperties(const char* pairs, std::uint32_t count) : m_pairs(pairs), m_count(count) {}
  // Each text of a page's bytes: two bytes of its length (lower first), the
  // text, its terminator.
  static std::uint32_t length_at(const char* at) {
    return static_cast<unsigned char>(at[0]) | static_cast<std::uint32_t>(static_cast<unsigned char>(at[1])) << 8;
  }
  static const char* text_at(const char* at) { return at + 2; }
  static const char* next_at(const char* at) { return at + 3 + length_at(at); }
  // The property named exactly name, or none.
  QTBproperty find_child(const char* name) const;
  std::uint32_t count() const { return m_count; }
  const char* name(std::uint32_t i) const;
  const char* value(std::uint32_t i) const;

 private:
  const char* m_pairs;  // name and value of each, terminated, one after another
  std::uint32_t m_count;
};

class QTBpage {
 public:
  // The page's properties, label, jump and choices, as the reader stored them.
  QTBpageProperties properties() const;
  QTBtext label() const;
  QTBtext jump() const;
  bool has_label() const { return *label().chars() != 0; }
  std::uint32_t choice_count() const { return m_data ? m_data->choices : 0; }
  // Label, caption and source line of choice k.
  QTBtext choice_label(std::uint32_t k) const;
  QTBtext choice_caption(std::uint32_t k) const;
  std::uint32_t choice_line(std::uint32_t k) const;

  std::uint32_t number = 0;      // position in the book from 1
  std::uint32_t chapter = 0;     // chapter number from 1; 0 until composition
  std::uint32_t first_line = 0;  // source line that opened the page
  std::uint32_t label_line = 0;  // source line of the label; 0 when none
  std::uint32_t jump_line = 0;   // source line of the jump in force; 0 when none
  std::uint32_t text_lines = 0;  // text lines, read again from the document when written
  std::uint64_t start = 0;       // where its first line begins in the document
  std::uint32_t length = 0;      // bytes from there to the end of its last line, its break left out
  bool jump_declared = false;

 private:
  friend class QTBbook;
  // The bytes of a page with any of them: counts, the choices' lines, then
  // the texts (QTBpageProperties::length_at): label, jump, each property's
  // name and value, each choice's label and caption.
  struct l_data {
    std::uint32_t properties;
    std::uint32_t choices;
    std::uint32_t pairs;    // where the properties begin, from texts()
    std::uint32_t choosen;  // where the choices begin, from texts()
    // The choices' lines right behind the counts, then the texts.
    const std::uint32_t* lines() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
    const char* texts() const { return reinterpret_cast<const char*>(lines() + choices); }
  };
  // The text of choice k's label (and, next, its caption) in the data.
  const char* choice_at(std::uint32_t k) const;

  const l_data* m_data = nullptr;  // in the book's blocks; none for a page without any of them
};

// The pages of a book in document order, in blocks of equal size, so that
// growing never moves a page.
class QTBpageTable {
 public:
  QTBpageTable() = default;
  QTBpageTable(const QTBpageTable&) = delete;
  QTBpageTable& operator=(const QTBpageTable&) = delete;
  ~QTBpageTable();

  std::uint32_t count() const { return m_count; }
  // Only below count.
  QTBpage& operator[](std::uint32_t index) const { return m_blocks[index >> k_shift][index & (k_per_block - 1)]; }
  // A new page at the end; null when no memory.
  QTBpage* add();

 private:
  static constexpr std::uint32_t k_shift = 12;
  static constexpr std::uint32_t k_per_block = 1u << k_shift;
  n_frame::t_array<QTBpage*> m_blocks;
  std::uint32_t m_count = 0;
};

class QTBchapter {
 public:
  using t_pointer = n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<QTBchapter>;

  // Appends the page, which must follow the chapter's last (the book's next
  // page), and enters its label into `labels`; page.chapter is not set.
  bool add_page(const QTBpage& page, std::uint32_t& earlier);
  // Only below page_count.
  QTBpage& page(std::uint32_t index) const { return (*m_table)[m_first + index]; }
  std::uint32_t page_count() const { return m_count; }
  // The book index of its first page.
  std::uint32_t first_index() const { return m_first; }

  std::uint32_t number = 0;
  QTBlabelIndex labels;

 private:
  friend class QTBbook;
  const QTBpageTable* m_table = nullptr;
  std::uint32_t m_first = 0;
  std::uint32_t m_count = 0;
};

class QTBbook {
 public:
  using t_pointer = n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<QTBbook>;

  QTBbook() = default;
  QTBbook(const QTBbook&) = delete;
  QTBbook& operator=(const QTBbook&) = delete;

  // Appends the page read as draft, numbers it with the new count and
  // enters its label into `labels` unless an earlier page holds it.
  bool add_page(const QTBpageDraft& draft, std::uint32_t& earlier);
  // A new empty chapter, numbered and made current; its number, or 0 on failure.
  std::uint32_t add_chapter();
  // Only below page_count.
  QTBpage& page(std::uint32_t index) const { return m_pages[index]; }
  // None at or beyond the count.
  QTBchapter::t_pointer chapter(std::uint32_t index) const;
  std::uint32_t page_count() const { return m_pages.count(); }
  std::uint32_t chapter_count() const { return chapters.count(); }

  QTBchapter* current_chapter = nullptr;  // the chapter made last; not owned
  n_frame::t_array<QTBchapter::t_pointer> chapters;
  QTBlabelIndex labels;

 private:
  QTBpageTable m_pages;
  QTBblocks m_data{256 * 1024};  // the pages' properties, labels, jumps and choices
};

// ---- private detail -------------------------------------------------------

template <std::uint32_t W>
auto QTBtextList<W>::append(const char* text, const std::uint32_t* words) -> t_exception {
  if (!text) text = "";
  std::uint64_t length = n_character::text_len(text) + 1;
  std::uint64_t bytes = m_block ? m_block->bytes : sizeof(l_head);
  std::uint64_t n = count();
  std::uint64_t need = fitted(bytes + length) + (n + 1) * k_entry;
  std::uint64_t room = m_block ? m_block->room : 0;
  if (need > room) {
    std::uint64_t grown = room == 0 ? need : fitted(need > 2 * room ? need : 2 * room);
    if (grown > 0xFFFFFFF0u) grown = need;
    if (grown > 0xFFFFFFF0u) {
      n_memory::t_allocator::refused();
      return t_exception(this, -1);
    }
    if (move_to_failed(static_cast<std::uint32_t>(grown))) return t_exception(this, -1);
  }
  n_memory::memory_copy(characters() + bytes, text, static_cast<std::size_t>(length));
  std::uint32_t* made = entry(static_cast<std::uint32_t>(n));
  made[0] = static_cast<std::uint32_t>(bytes);
  for (std::uint32_t k = 1; k < W; ++k) made[k] = words ? words[k - 1] : 0;
  m_block->bytes = static_cast<std::uint32_t>(bytes + length);
  ++m_block->count;
  return t_exception(this, 0);
}

template <std::uint32_t W>
bool QTBtextList<W>::move_to_failed(std::uint32_t room) {
  l_head* block = static_cast<l_head*>(n_memory::t_allocator::allocate(room));
  if (!block) return true;
  if (m_block) {
    n_memory::memory_copy(block, m_block, m_block->bytes);
    std::uint32_t entries = m_block->count * k_entry;
    n_memory::memory_copy(reinterpret_cast<char*>(block) + room - entries,
                          characters() + m_block->room - entries, entries);
    n_memory::t_allocator::release(m_block);
  } else {
    block->bytes = sizeof(l_head);
  }
  block->room = room;
  m_block = block;
  return false;
}
