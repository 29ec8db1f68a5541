// QTBbook, QTBchapter and QTBpage: pages, chapters and their label indexes.
#include "compiler/book.h"

#include <new>

#include "frame/rbtree.h"

namespace {

using t_key = QTBstrBuffer<256>;

std::uint32_t length_of(const char* text) { return static_cast<std::uint32_t>(n_character::text_len(text)); }

}  // namespace

QTBblocks::~QTBblocks() {
  while (m_block) {
    char* previous = nullptr;
    n_memory::memory_copy(&previous, m_block, sizeof previous);
    n_memory::t_allocator::release(m_block);
    m_block = previous;
  }
}

void* QTBblocks::carve(std::uint32_t size, std::uint32_t align) {
  constexpr std::uint32_t k_link = 16;  // the previous block's address, keeping what follows aligned
  size = (size + 3) & ~3u;
  m_used = (m_used + align - 1) & ~(align - 1);
  if (m_used + size > m_room) {
    std::uint32_t room = m_room == 0 ? 1024 : (m_room < m_largest ? 2 * m_room : m_largest);
    if (room < size + k_link) room = size + k_link;
    char* block = static_cast<char*>(n_memory::t_allocator::allocate(room));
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

// The tree links come first by inheritance, and the key follows in the same carved piece, so an
// entry is never freed alone: it lives as long as its block.
struct QTBlabelIndex::l_entry : n_frame::l_rb_links {
  std::uint32_t page = 0;
  // The key's bytes and terminator, right behind the entry.
  char* key() { return reinterpret_cast<char*>(this + 1); }
};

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
  if (l_entry* found = search(key.chars(), last, right)) return found->page;
  std::uint32_t length = length_of(key.chars());
  void* block = m_blocks.carve(static_cast<std::uint32_t>(sizeof(l_entry)) + length + 1, alignof(l_entry));
  if (!block) {
    t_exception(this, -1);  // throws
    return 0;
  }
  l_entry* made = ::new (block) l_entry();
  made->page = page;
  n_memory::memory_copy(made->key(), key.chars(), length + 1);
  m_root = static_cast<l_entry*>(n_frame::rb_attach(made, last, right));
  return 0;
}

QTBproperty QTBdraftProperties::find_child(const char* name) const {
  for (std::uint32_t i = 0; i < count(); ++i) {
    if (n_character::text_same(this->name(i), name)) return QTBproperty(value(i));
  }
  return QTBproperty();
}

bool QTBdraftProperties::store_failed(const char* name, const char* value) {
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
    m_pairs.drop_last();
    return true;
  }
  // A value stored again: the pairs are copied with the new value in place.
  QTBtextList<1> fresh;
  for (std::uint32_t i = 0; i < n; ++i) {
    auto named = fresh.append(this->name(i));
    auto valued = fresh.append(i == at ? value : this->value(i));
    if (named.failed() || valued.failed()) {
      named.mark_handled();
      valued.mark_handled();
      return true;
    }
  }
  m_pairs.swap(fresh);
  return false;
}

void QTBpageDraft::clear() {
  first_line = label_line = jump_line = text_lines = 0;
  jump_declared = false;
  start = end = 0;
  properties.clear();
  // The texts and lists keep their buffers, emptied.
  label.assign("");
  jump.assign("");
  choice_labels.clear();
  choice_captions.clear();
}

void QTBpageDraft::add_choice(const char* label, const char* caption, std::uint32_t line) {
  auto captions = choice_captions.append(caption);
  if (captions.failed()) return;  // throws as it ends
  auto labels = choice_labels.append(label, &line);
  if (labels.failed()) choice_captions.drop_last();  // throws as it ends
}

QTBproperty QTBpageProperties::find_child(const char* name) const {
  if (m_count == 0 || !name || !*name) return QTBproperty();
  std::uint32_t length = length_of(name);
  const char* at = m_pairs;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    const char* value = next_at(at);
    if (length_at(at) == length && n_memory::memory_same(text_at(at), name, length)) return QTBproperty(text_at(value));
    at = next_at(value);
  }
  return QTBproperty();
}

const char* QTBpageProperties::name(std::uint32_t i) const {
  const char* at = m_pairs;
  for (std::uint32_t k = 0; k < 2 * i; ++k) at = next_at(at);
  return text_at(at);
}

const char* QTBpageProperties::value(std::uint32_t i) const {
  const char* at = m_pairs;
  for (std::uint32_t k = 0; k < 2 * i + 1; ++k) at = next_at(at);
  return text_at(at);
}

const char* QTBpage::choice_at(std::uint32_t k) const {
  const char* at = m_data->texts() + m_data->choosen;
  for (std::uint32_t i = 0; i < 2 * k; ++i) at = QTBpageProperties::next_at(at);
  return at;
}

QTBpageProperties QTBpage::properties() const {
  if (!m_data) return QTBpageProperties("", 0);
  return QTBpageProperties(m_data->texts() + m_data->pairs, m_data->properties);
}

QTBtext QTBpage::label() const { return QTBtext(m_data ? QTBpageProperties::text_at(m_data->texts()) : ""); }

QTBtext QTBpage::jump() const {
  if (!m_data) return QTBtext("");
  return QTBtext(QTBpageProperties::text_at(QTBpageProperties::next_at(m_data->texts())));
}

QTBtext QTBpage::choice_label(std::uint32_t k) const { return QTBtext(QTBpageProperties::text_at(choice_at(k))); }

QTBtext QTBpage::choice_caption(std::uint32_t k) const {
  return QTBtext(QTBpageProperties::text_at(QTBpageProperties::next_at(choice_at(k))));
}

std::uint32_t QTBpage::choice_line(std::uint32_t k) const { return m_data->lines()[k]; }

QTBpageTable::~QTBpageTable() {
  for (QTBpage* block : m_blocks) n_memory::t_allocator::release_array(block);
}

QTBpage* QTBpageTable::add() {
  std::uint32_t index = m_count;
  if ((index & (k_per_block - 1)) == 0 && (index >> k_shift) == m_blocks.count()) {
    QTBpage* block = n_memory::t_allocator::allocate_array<QTBpage>(k_per_block);
    if (!block) return nullptr;
    auto grown = m_blocks.push_back(block);
    if (grown.failed()) {
      grown.mark_handled();
      n_memory::t_allocator::release_array(block);
      return nullptr;
    }
  }
  ++m_count;
  return &(*this)[index];
}

bool QTBchapter::add_page(const QTBpage& page, std::uint32_t& earlier) {
  earlier = 0;
  if (!m_table || page.number == 0 || page.number > m_table->count()) return true;
  if (m_count == 0) m_first = page.number - 1;
  // A chapter's pages are the book's, one after another.
  if (page.number != m_first + m_count + 1) return true;
  ++m_count;
  if (page.has_label()) earlier = labels.add_label(page.label().chars(), page.number);
  return false;
}

bool QTBbook::add_page(const QTBpageDraft& draft, std::uint32_t& earlier) {
  earlier = 0;
  std::uint32_t choices = draft.choice_labels.count();
  std::uint32_t properties = draft.properties.count();
  bool any = draft.label.length() > 0 || draft.jump.length() > 0 || properties > 0 || choices > 0;
  const QTBpage::l_data* data = nullptr;
  if (any) {
    // The counts, the lines, then the texts in the order the page reads them,
    // each with its length before it and its terminator after it.
    std::uint64_t size = sizeof(QTBpage::l_data) + 4ull * choices + draft.label.length() + draft.jump.length() + 6;
    for (std::uint32_t i = 0; i < properties; ++i) {
      size += length_of(draft.properties.name(i)) + length_of(draft.properties.value(i)) + 6;
    }
    for (std::uint32_t k = 0; k < choices; ++k) {
      size += draft.choice_labels[k].length() + draft.choice_captions[k].length() + 6;
    }
    if (size > 0xFFFFFFF0u) return true;
    void* block = m_data.carve(static_cast<std::uint32_t>(size));
    if (!block) return true;
    auto* made = static_cast<QTBpage::l_data*>(block);
    made->properties = properties;
    made->choices = choices;
    auto* lines = const_cast<std::uint32_t*>(made->lines());
    for (std::uint32_t k = 0; k < choices; ++k) lines[k] = draft.choice_labels.word(k, 1);
    char* texts = const_cast<char*>(made->texts());
    char* out = texts;
    // A text is at most a line's 2047 bytes: its length fits in two bytes.
    auto put = [&out](const char* text) {
      std::uint32_t length = length_of(text);
      if (length > 0xFFFF) length = 0xFFFF;
      out[0] = static_cast<char>(length & 0xFF);
      out[1] = static_cast<char>(length >> 8);
      n_memory::memory_copy(out + 2, text ? text : "", length);
      out += length + 3;
    };
    put(draft.label.text());
    put(draft.jump.text());
    made->pairs = static_cast<std::uint32_t>(out - texts);
    for (std::uint32_t i = 0; i < properties; ++i) {
      put(draft.properties.name(i));
      put(draft.properties.value(i));
    }
    made->choosen = static_cast<std::uint32_t>(out - texts);
    for (std::uint32_t k = 0; k < choices; ++k) {
      put(draft.choice_labels[k].chars());
      put(draft.choice_captions[k].chars());
    }
    data = made;
  }
  QTBpage* page = m_pages.add();
  if (!page) return true;
  page->number = m_pages.count();
  page->first_line = draft.first_line;
  page->label_line = draft.label_line;
  page->jump_line = draft.jump_line;
  page->text_lines = draft.text_lines;
  page->start = draft.start;
  page->length = static_cast<std::uint32_t>(draft.end - draft.start);
  page->jump_declared = draft.jump_declared;
  page->m_data = data;
  if (page->has_label()) earlier = labels.add_label(page->label().chars(), page->number);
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
  made->m_table = &m_pages;
  current_chapter = made.target();
  return made->number;
}

QTBchapter::t_pointer QTBbook::chapter(std::uint32_t index) const {
  if (index >= chapters.count()) return QTBchapter::t_pointer();
  return chapters[index];
}
