// The book model: pages in document order, the chapters that composition
// groups them into, and the label indexes through which jumps resolve.
// Convention of the add_page operations: they return true when the page
// could not be added (the list could not grow; nothing changed) and set
// `earlier` to the page number already stored for the page's label, or 0
// when the label was entered (or the page has none).
#pragma once

#include <cstdint>

#include "frame/property.h"
#include "frame/array.h"
#include "frame/counted.h"
#include "frame/map.h"
#include "frame/tstring.h"

// Label → page number; keys are the first 255 bytes of a label.
class QTBlabelIndex {
 public:
  using t_index = n_frame::t_map<unsigned int, QTBstrBuffer<256>, n_memory::t_allocator>;

  // The page number stored for label, or 0 when absent.
  std::uint32_t find_label(const char* label) const;
  // 0 when the entry was added, else the page number already stored (the
  // entry is kept). An empty label is never a key: nothing is added, 0.
  // An entry that cannot be allocated throws t_index::t_exception.
  std::uint32_t add_label(const char* label, std::uint32_t page);

  t_index map;
};

class QTBpage {
 public:
  using t_pointer = n_memory::t_count<n_memory::t_allocator>::t_pointer_auto<QTBpage>;

  // Appends one text line; true when the list or the string could not be had.
  bool add_text(const char* text);
  // Appends one choice (label, caption and line together); the lists'
  // statuses are not examined, so an allocation failure throws t_array's exception.
  void add_choice(const char* label, const char* caption, std::uint32_t line);
  bool has_label() const { return label.chars() && *label.chars(); }

  std::uint32_t number = 0;      // position in the book from 1; 0 until added
  std::uint32_t chapter = 0;     // chapter number from 1; 0 until composition
  std::uint32_t first_line = 0;  // source line that opened the page
  n_frame::t_text_property properties;
  n_character::t_string label;  // trimmed; empty when none
  std::uint32_t label_line = 0;  // source line of the label; 0 when none
  n_character::t_string jump;   // empty for the default jump and for none
  std::uint32_t jump_line = 0;  // source line of the jump in force; 0 when none
  bool jump_declared = false;
  n_frame::t_array<n_character::t_string> texts;
  n_frame::t_array<n_character::t_string> choice_labels;
  n_frame::t_array<n_character::t_string> choice_captions;  // as long as choice_labels
  n_frame::t_array<std::uint32_t> choice_lines;             // source lines; as long as choice_labels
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
