// t_map<V, K, A>: an ordered map from text keys to values (a red-black tree).
#pragma once

#include <new>

#include "frame/allocator.h"
#include "frame/rbtree.h"
#include "frame/status.h"
#include "frame/text.h"

namespace n_frame {

template <class V, class K, class A = n_memory::t_allocator>
class t_map {
 public:
  using t_exception = n_frame::t_status<t_map, 5>;
  struct l_entry : l_rb_links {
    K key;
    V value{};
    // An empty key takes part in every comparison as a null text.
    const char* text() const { return key.chars() && key.chars()[0] ? key.chars() : nullptr; }
  };

  t_map() = default;
  t_map(const t_map&) = delete;
  t_map& operator=(const t_map&) = delete;
  virtual ~t_map() { clear(); }

  l_entry* root() const { return m_root; }

  l_entry* find(const K& key) const {
    l_entry* last = nullptr;
    bool right = false;
    return search(key.chars(), last, right);
  }

  // Code 0 when inserted, 1 when the key was there; slot receives the value's
  // address. Code -1 when no memory (the map is unchanged).
  t_exception insert(const K& key, V*& slot) {
    slot = nullptr;
    l_entry* last = nullptr;
    bool right = false;
    if (m_root) {
      if (l_entry* match = search(key.chars(), last, right)) {
        slot = &match->value;
        return t_exception(this, 1);
      }
    }
    void* block = A::allocate(sizeof(l_entry));
    if (!block) return t_exception(this, -1);
    l_entry* entry = ::new (block) l_entry();
    entry->key = key;
    // A key whose copy found no memory would stand in the order as another.
    if (key.chars() && !entry->key.chars()) {
      entry->~l_entry();
      A::release(entry);
      return t_exception(this, -1);
    }
    m_root = static_cast<l_entry*>(rb_attach(entry, last, right));
    slot = &entry->value;
    return t_exception(this, 0);
  }

  t_exception clear() {
    destroy(m_root);
    m_root = nullptr;
    return t_exception(this, 0);
  }

 private:
  l_entry* search(const char* k, l_entry*& last, bool& right) const {
    l_entry* e = m_root;
    while (e) {
      const char* t = e->text();
      if (n_character::text_same(k, t)) return e;
      last = e;
      right = n_character::text_compare(k, t) > 0;
      e = static_cast<l_entry*>(right ? e->right : e->left);
    }
    return nullptr;
  }

  static void destroy(l_rb_links* node) {
    if (!node) return;
    destroy(node->left);
    destroy(node->right);
    l_entry* entry = static_cast<l_entry*>(node);
    entry->~l_entry();
    A::release(entry);
  }

  l_entry* m_root = nullptr;
};

}  // namespace n_frame
