// QTBbook, QTBchapter and QTBpage: pages, chapters and their label indexes.
#include "compiler/book.h"

#include <new>

#include "frame/rbtree.h"

namespace {

using t_key = QTBstrBuffer<256>;

// Appends page to list; true when the list could not grow.
bool append_failed(n_frame::t_array<QTBpage::t_pointer>& list, const QTBpage::t_pointer& page) {
  // A null page is refused here because both add_page methods dereference the page once this has
  // succeeded.
  if (!page) return true;
  auto status = list.push_back(page);
  if (!status.failed()) return false;
  // A failed status throws as it ends unless it is marked, and the callers expect a plain true.
  status.mark_handled();
  return true;
}

}  // namespace

// The tree links come first by inheritance, and the key follows in the same carved piece, so an
// entry is never freed alone: it lives as long as its block.
struct QTBlabelIndex::l_entry : n_frame::l_rb_links {
  std::uint32_t page = 0;
  // The key's bytes and terminator, right behind the entry.
  char* key() { return reinterpret_cast<char*>(this + 1); }
};

QTBlabelIndex::~QTBlabelIndex() {
  while (m_block) {
    char* previous = nullptr;
    // The link to the older block lies in the first bytes of this one, so it must be read before
    // the release.
    n_memory::memory_copy(&previous, m_block, sizeof previous);
    n_memory::t_allocator::release(m_block);
    m_block = previous;
  }
}

void* QTBlabelIndex::carve(std::uint32_t size) {
  constexpr std::uint32_t k_block = 64 * 1024;
  constexpr std::uint32_t k_link = 16;  // the previous block's address, keeping entries aligned
  // Sizes round up to 8 to keep the next entry aligned. In an empty index a request for 41 bytes
  // becomes 48, a block of 1024 is made, the piece starts at offset 16 and m_used ends at 64.
  size = (size + 7) & ~7u;
  if (m_used + size > m_room) {
    // Blocks double from 1 KiB up to 64 KiB, so that a small index stays small.
    std::uint32_t room = m_room == 0 ? 1024 : (m_room < k_block ? 2 * m_room : k_block);
    if (room < size + k_link) room = size + k_link;
    char* block = static_cast<char*>(n_memory::t_allocator::allocate(room));
    // Nothing has changed yet, so the index stays usable with its present blocks.
    if (!block) return nullptr;
    n_memory::memory_copy(block, &m_block, sizeof m_block);
    m_block = block;
    m_used = k_link;
    m_room = room;
  }
  void* made = m_block + m_used;
  m_used += size;
  return made;
}

// On a miss, last is the entry under which the key belongs and right tells the side; in an empty
// tree last stays null. add_label passes both on to rb_attach, so the tree must not change in
// between.
QTBlabelIndex::l_entry* QTBlabelIndex::search(const char* key, l_entry*& last, bool& right) const {
  last = nullptr;
  right = false;
  for (l_entry* e = m_root; e;) {
    if (n_character::text_same(key, e->key())) return e;
    last = e;
    right = n_character::text_compare(key, e->key()) > 0;
    e = static_cast<l_entry*>(right ? e->right : e->left);
  }
  return nullptr;
}

std::uint32_t QTBlabelIndex::find_label(const char* label) const {
  t_key key;
  // Lookup and entry shorten the label in the same way, so two labels that differ only after byte
  // 255 count as the same key.
  key.assign(label);
  l_entry* last = nullptr;
  bool right = false;
  const l_entry* entry = search(key.chars(), last, right);
  return entry ? entry->page : 0;
}

std::uint32_t QTBlabelIndex::add_label(const char* label, std::uint32_t page) {
  t_key key;
  key.assign(label);
  if (key.empty()) return 0;
  l_entry* last = nullptr;
  bool right = false;
  // The first page to use a label keeps it; a later one only learns that page's number.
  if (l_entry* found = search(key.chars(), last, right)) return found->page;
  std::uint32_t length = static_cast<std::uint32_t>(n_character::text_len(key.chars()));
  void* block = carve(static_cast<std::uint32_t>(sizeof(l_entry)) + length + 1);
  if (!block) {
    t_exception(this, -1);  // throws
    return 0;
  }
  l_entry* made = ::new (block) l_entry();
  made->page = page;
  n_memory::memory_copy(made->key(), key.chars(), length + 1);
  // Rebalancing can put another entry at the top, so the root is taken anew after each insertion.
  m_root = static_cast<l_entry*>(n_frame::rb_attach(made, last, right));
  return 0;
}

void QTBname::assign(const char* text) {
  std::size_t length = n_character::text_len(text) + 1;
  char* fresh = static_cast<char*>(n_memory::t_allocator::allocate(length));
  // The copy is made before the old text is released, so text may point into this very name. If
  // the allocation failed, the old text is still dropped and the name becomes null.
  if (fresh) n_memory::memory_copy(fresh, text ? text : "", length);
  n_memory::t_allocator::release(m_text);
  m_text = fresh;
}

QTBproperty QTBpageProperties::find_child(const char* name) const {
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (n_character::text_same(this->name(i), name)) return QTBproperty(value(i));
  }
  return QTBproperty();
}

bool QTBpageProperties::store_failed(const char* name, const char* value) {
  std::uint32_t n = count();
  std::uint32_t at = 0;
  while (at < n && !n_character::text_same(this->name(at), name)) ++at;
  if (at == n) {
    auto named = m_pairs.append(name);
    if (named.failed()) {
      named.mark_handled();
      return true;
    }
    auto valued = m_pairs.append(value);
    if (!valued.failed()) return false;
    valued.mark_handled();
    // Names sit at even entries and values at odd ones. A name left without its value would shift
    // each pair stored after it, so it is taken back.
    m_pairs.drop_last();
    return true;
  }
  // A value stored again: the pairs are copied with the new value in place.
  QTBtextList<1> fresh;
  // The copy is built apart and swapped in only when complete, so a failure leaves the stored
  // pairs as they were. The value may also point into the old block, which lives until the swap.
  for (std::uint32_t i = 0; i < n; ++i) {
    auto named = fresh.append(this->name(i));
    auto valued = fresh.append(i == at ? value : this->value(i));
    if (named.failed() || valued.failed()) {
      // Both statuses are marked, whichever failed, so that neither throws as it ends.
      named.mark_handled();
      valued.mark_handled();
      return true;
    }
  }
  m_pairs.swap(fresh);
  return false;
}

bool QTBpage::add_text_failed(const char* text) {
  auto status = texts.append(text);
  if (!status.failed()) return false;
  status.mark_handled();
  return true;
}

void QTBpage::add_choice(const char* label, const char* caption, std::uint32_t line) {
  auto captions = choice_captions.append(caption);
  if (captions.failed()) return;  // throws as it ends
  auto labels = choice_labels.append(label, &line);
  // The caption went in first, so it is taken out again when the label fails; choice k must have
  // the same index in both lists.
  if (labels.failed()) choice_captions.drop_last();  // throws as it ends
}

void QTBpage::compact() {
  properties.compact();
  texts.compact();
  choice_labels.compact();
  choice_captions.compact();
}

bool QTBchapter::add_page(const QTBpage::t_pointer& page, std::uint32_t& earlier) {
  earlier = 0;
  if (append_failed(pages, page)) return true;
  // The page must already have its number from QTBbook::add_page: a label entered with 0 would
  // look absent to find_label.
  if (page->has_label()) earlier = labels.add_label(page->label.chars(), page->number);
  return false;
}

QTBpage::t_pointer QTBchapter::page(std::uint32_t index) const {
  if (index >= pages.count()) return QTBpage::t_pointer();
  return pages[index];
}

bool QTBbook::add_page(const QTBpage::t_pointer& page, std::uint32_t& earlier) {
  earlier = 0;
  if (append_failed(pages, page)) return true;
  // Taken after the append, so the first page gets 1 and 0 stays free to mean no page. It must
  // precede add_label, which stores it.
  page->number = pages.count();
  page->compact();
  if (page->has_label()) earlier = labels.add_label(page->label.chars(), page->number);
  return false;
}

std::uint32_t QTBbook::add_chapter() {
  QTBchapter::t_pointer made;
  if (!made.create()) return 0;
  auto status = chapters.push_back(made);
  if (status.failed()) {
    status.mark_handled();
    return 0;
  }
  made->number = chapters.count();
  // A plain pointer is enough, since the chapters list holds the counted one.
  current_chapter = made.target();
  return made->number;
}

QTBpage::t_pointer QTBbook::page(std::uint32_t index) const {
  // Indexes run from 0 but page numbers from 1, so page number 5 is found at index 4.
  if (index >= pages.count()) return QTBpage::t_pointer();
  return pages[index];
}

QTBchapter::t_pointer QTBbook::chapter(std::uint32_t index) const {
  if (index >= chapters.count()) return QTBchapter::t_pointer();
  return chapters[index];
}
