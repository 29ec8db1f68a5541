// The fills of a page template: the markers replaced by their texts, either
// one marker after another (each search from the start of the bytes, up to
// ten times, so that a text holding a marker or completing one with the bytes
// around it is filled again), or in one pass over the template when no fill
// can make a marker that the template did not hold. Both give the same bytes.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/array.h"

namespace n_html {

// Replaces up to ten occurrences of marker in bytes by text (length bytes),
// each search as if from the start; replaced counts them. True when the
// bytes could not grow (they stay as the fills before left them).
bool replace_marker_failed(n_frame::t_array<unsigned char>& bytes, const char* marker, const char* text,
                           std::uint32_t length, std::uint32_t& replaced);

}  // namespace n_html
class QTBpageFills {
 public:
  // The markers of a page, in no particular order: the fills name them by index.
  static constexpr std::uint32_t k_markers = 9;
  static constexpr const char* k_page_markers[k_markers] = {
      "<!--yqtb_page_index-->", "<!--yqtb_page_index_chapter-->", "<!--yqtb_page_name-->",
      "<!--yqtb_page_prev-->",  "<!--yqtb_page_prev_chapter-->",  "<!--yqtb_page_next-->",
      "<!--yqtb_page_next_chapter-->", "<!--yqtb_page_image-->", "<!--yqtb_page_text-->"};
  // The index of marker among k_page_markers, or k_markers.
  static std::uint32_t marker_index(const char* marker);

  QTBpageFills() = default;
  QTBpageFills(const QTBpageFills&) = delete;
  QTBpageFills& operator=(const QTBpageFills&) = delete;

  // Forgets the fills of the last page.
  void clear();
  // Notes a fill of marker (any text; only the page markers are filled in
  // one pass) with text of length bytes; true when memory ran out.
  bool add_failed(const char* marker, const char* text, std::uint32_t length);
  // The same for a text made of pieces one after another.
  bool add_failed(const char* marker, std::initializer_list<const char*> pieces);
  // The same for count pieces (at most 8 in the list above) whose lengths
  // are known, total bytes in all.
  bool add_failed(const char* marker, const char* const* pieces, const std::uint32_t* lengths, std::uint32_t count,
                  std::uint64_t total);
  std::uint32_t count() const { return m_fills.count(); }

  // The template's bytes filled: into out (emptied first), in one pass when
  // that gives what the fills one after another give; else answers one_pass
  // false and leaves out empty. True when memory ran out (out then empty).
  bool compose_failed(const n_frame::t_array<unsigned char>& bytes, n_frame::t_array<unsigned char>& out,
                      bool& one_pass, std::uint32_t& replaced);
  // The fills one after another on bytes; true when memory ran out.
  bool apply_failed(n_frame::t_array<unsigned char>& bytes, std::uint32_t& replaced) const;

 private:
  struct l_fill {
    const char* marker;  // as given (the fills keep no copy)
    std::uint32_t index;  // in k_page_markers, or k_markers
    std::uint32_t offset;  // of the text in m_texts
    std::uint32_t length;
  };
  struct l_slot {
    std::uint32_t at;      // where the marker begins in the template
    std::uint32_t marker;  // its index
  };
  // Finds the page markers of bytes, unless they are the bytes looked at last.
  void analyse(const n_frame::t_array<unsigned char>& bytes);
  // Whether the fills made so far can make no new marker with their texts.
  bool texts_are_inert() const;

  // marker_index of a marker given before (by the same pointer).
  std::uint32_t index_of(const char* marker);
  struct l_known {
    const char* marker = nullptr;
    std::uint32_t index = 0;
  };
  static constexpr std::uint32_t k_known = 16;
  l_known m_known[k_known];
  std::uint32_t m_next_known = 0;

  n_frame::t_array<l_fill> m_fills;
  n_frame::t_array<char> m_texts;
  // The template looked at last: its bytes, where its markers are, and
  // whether its bytes around them can complete no marker with a text.
  n_frame::t_array<unsigned char> m_template;
  n_frame::t_array<l_slot> m_slots;
  bool m_analysed = false;
  bool m_inert_template = false;
};
