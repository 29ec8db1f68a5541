// The book model: pages in document order, the chapters that composition
// groups them into, and the label indexes through which jumps resolve.
// Convention of the add_page operations: they return true when the page
// could not be added (the list could not grow; nothing changed) and set
// `earlier` to the page number already stored for the page's label, or 0
// when the label was entered (or the page has none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/allocator.h"
#include "frame/array.h"
#include "frame/counted.h"
#include "frame/map.h"
#include "frame/property.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/tstring.h"

// Label → page number; keys are the first 255 bytes of a label, each held
// in exact bytes with its entry in blocks that the index owns.
class QTBlabelIndex {
 public:
  using t_exception = n_frame::t_status<QTBlabelIndex, 5>;
  static constexpr std::uint32_t k_key_limit = 255;

  QTBlabelIndex() = default;
  QTBlabelIndex(const QTBlabelIndex&) = delete;
  QTBlabelIndex& operator=(const QTBlabelIndex&) = delete;
  ~QTBlabelIndex();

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
  // size bytes, 8-aligned, zero-filled, from the blocks; null when no memory.
  void* carve(std::uint32_t size);

  l_entry* m_root = nullptr;
  char* m_block = nullptr;  // the newest block; each begins with the previous one's address
  std::uint32_t m_used = 0;
  std::uint32_t m_room = 0;
};

// One text of a QTBtextList: never null.
class QTBtext {
 public:
  explicit QTBtext(const char* text) : m_text(text) {}
  const char* chars() const { return m_text; }
  const char* text() const { return m_text; }
  std::uint32_t length() const { return static_cast<std::uint32_t>(n_character::text_len(m_text)); }

 private:
  const char* m_text;
};

// Terminated texts in one block of exact bytes once compacted: a header of
// sizes, the characters after it, one entry of W 32-bit words per text from
// the back (the first word the text's offset, the others the caller's). An
// empty list holds no block: the list itself is one pointer.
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
  // Shrinks the block to the bytes in use; kept as it is when that fails.
  void compact() {
    if (!m_block) return;
    std::uint64_t exact = fitted(head()->bytes) + std::uint64_t{head()->count} * k_entry;
    if (exact < head()->room) move_to_failed(static_cast<std::uint32_t>(exact));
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

// A text of exact bytes behind one pointer; null until assigned. Exhausted
// memory leaves it null (read as empty), as with t_string.
class QTBname {
 public:
  QTBname() = default;
  QTBname(const QTBname&) = delete;
  QTBname& operator=(const QTBname&) = delete;
  ~QTBname() { n_memory::t_allocator::release(m_text); }
  QTBname& operator=(const n_character::t_string& text) {
    assign(text.chars());
    return *this;
  }

  void assign(const char* text);
  const char* chars() const { return m_text; }
  // Never null.
  const char* text() const { return m_text ? m_text : ""; }
  std::uint32_t length() const { return static_cast<std::uint32_t>(n_character::text_len(m_text)); }

 private:
  char* m_text = nullptr;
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

// The properties of a page by name, in the order first stored: names and
// values in one block of exact bytes (no tree per page).
class QTBpageProperties {
 public:
  // The property named exactly name, or none.
  QTBproperty find_child(const char* name) const;
  // Stores value (none stores "") under name, both as given; a name stored
  // before takes the new value. True when the block could not grow (nothing changed).
  bool store_failed(const char* name, const char* value);
  std::uint32_t count() const { return m_pairs.count() / 2; }
  const char* name(std::uint32_t i) const { return m_pairs[2 * i].chars(); }
  const char* value(std::uint32_t i) const { return m_pairs[2 * i + 1].chars(); }
  void compact() { m_pairs.compact(); }

 private:
  QTBtextList<1> m_pairs;  // name i at entry 2i, its value at 2i + 1
};

class QTBpage {
 public:
  using t_pointer = n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<QTBpage>;

  // Appends one text line; true when the list could not grow (nothing changed).
  bool add_text_failed(const char* text);
  // Appends one choice (label, caption and line together); an allocation
  // failure leaves both lists as they were and throws the list's exception.
  void add_choice(const char* label, const char* caption, std::uint32_t line);
  // Source line of choice k.
  std::uint32_t choice_line(std::uint32_t k) const { return choice_labels.word(k, 1); }
  // Gives the lists' spare room back once the page is complete.
  void compact();
  bool has_label() const { return label.chars() && *label.chars(); }

  std::uint32_t number = 0;      // position in the book from 1; 0 until added
  std::uint32_t chapter = 0;     // chapter number from 1; 0 until composition
  std::uint32_t first_line = 0;  // source line that opened the page
  std::uint32_t label_line = 0;  // source line of the label; 0 when none
  QTBpageProperties properties;
  QTBname label;  // trimmed; empty when none
  QTBname jump;   // empty for the default jump and for none
  std::uint32_t jump_line = 0;  // source line of the jump in force; 0 when none
  bool jump_declared = false;
  QTBtextList<1> texts;
  QTBtextList<2> choice_labels;    // each with its source line (choice_line)
  QTBtextList<1> choice_captions;  // as long as choice_labels
};

class QTBchapter {
 public:
  using t_pointer = n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<QTBchapter>;

  // Appends the page and enters its label into `labels`; page.chapter is not set.
  bool add_page(const QTBpage::t_pointer& page, std::uint32_t& earlier);
  // None at or beyond the count.
  QTBpage::t_pointer page(std::uint32_t index) const;
  std::uint32_t page_count() const { return pages.count(); }

  std::uint32_t number = 0;
  QTBlabelIndex labels;
  n_frame::t_array<QTBpage::t_pointer> pages;
};

class QTBbook {
 public:
  using t_pointer = n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<QTBbook>;

  // Appends the page, numbers it with the new count and enters its label
  // into `labels` unless an earlier page holds it.
  bool add_page(const QTBpage::t_pointer& page, std::uint32_t& earlier);
  // A new empty chapter, numbered and made current; its number, or 0 on failure.
  std::uint32_t add_chapter();
  // None at or beyond the count.
  QTBpage::t_pointer page(std::uint32_t index) const;
  QTBchapter::t_pointer chapter(std::uint32_t index) const;
  std::uint32_t page_count() const { return pages.count(); }
  std::uint32_t chapter_count() const { return chapters.count(); }

  QTBchapter* current_chapter = nullptr;  // the chapter made last; not owned
  n_frame::t_array<QTBpage::t_pointer> pages;
  n_frame::t_array<QTBchapter::t_pointer> chapters;
  QTBlabelIndex labels;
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
