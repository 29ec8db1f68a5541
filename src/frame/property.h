// t_property: a tree of named text values, each node's children kept in the
// ordered index t_assoc (a red-black tree keyed by the children's own names).
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "frame/allocator.h"
#include "frame/rbtree.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/tstring.h"

namespace n_frame {

// Ordered index of owned nodes V (a pointer to a node with a `name()` string),
// keyed by the node's own name characters; K names the key type (the same
// pointer type: two pointers compare by the names they point at).
template <class V, class K, class A = n_memory::t_allocator>
class t_assoc {
 public:
  using t_exception = n_frame::t_status<t_assoc, 8>;
  struct l_entry : l_rb_links {
    V value{};                  // the node, owned by the index
    const char* key = nullptr;  // the node's name characters, not a copy
  };

  t_assoc() = default;
  t_assoc(const t_assoc&) = delete;
  t_assoc& operator=(const t_assoc&) = delete;
  // Deletes every node in key order, then frees the entries.
  virtual ~t_assoc();

  l_entry* root() const { return m_root; }
  bool empty() const { return m_root == nullptr; }

  // In key order; null after the last entry.
  l_entry* first() const { return static_cast<l_entry*>(rb_leftmost(m_root)); }
  static l_entry* next(const l_entry* entry) {
    return static_cast<l_entry*>(rb_successor(const_cast<l_entry*>(entry)));
  }

  // The node whose name is byte for byte `key`, or none (an empty key matches nothing).
  V find(const char* key) const;

  // Takes the node on code 0 (inserted; `entry` is the new entry). Code 1: a
  // node of that name is there (`entry` is it; the node was not taken).
  // Code -1: no memory for the entry (`entry` null; the node was not taken).
  t_exception insert(V value, l_entry*& entry);

 private:
  static void free_entries(l_rb_links* entry);

  l_entry* m_root = nullptr;
};

// A node of the tree: a trimmed name and value, and children in name order.
// C is the character type, S the string type, A the allocator of nodes and indexes.
template <class C, class S, class A>
class t_property {
 public:
  using l_property_pointer = t_property*;
  using l_index = t_assoc<l_property_pointer, l_property_pointer, A>;

  // An empty root: no name, no value, no children, no parent.
  t_property() = default;
  t_property(const t_property&) = delete;
  t_property& operator=(const t_property&) = delete;
  // Destroys the whole subtree.
  virtual ~t_property();

  // Stores value under name, both trimmed (space, tab, CR, LF); an existing
  // child keeps its children and takes the new value. None when the trimmed
  // name is empty or memory ran out. An index entry that cannot be had
  // throws l_index::t_exception.
  l_property_pointer set_child(const C* name, const C* value);
  // The child named exactly `name` (not trimmed), or none.
  l_property_pointer find_child(const C* name) const;
  // Stores every child of source (recursively, in name order) into this node;
  // true if storing at least one of them failed.
  bool merge_children(const l_index* source);

  const S& name() const { return m_name; }
  const S& value() const { return m_value; }
  // Replaces the value (none stores ""); true when the value got no buffer.
  bool set_value_failed(const C* value);
  // Null until the first child is stored.
  l_index* children() const { return m_children; }
  l_property_pointer parent() const { return m_parent; }

 private:
  // Stores an already trimmed name and value (steps shared by set and merge).
  l_property_pointer store(const C* name, const C* value);
  // Gives the node its children's index; true when memory ran out.
  bool make_index_failed();
  static void destroy(t_property* node);

  S m_name;
  S m_value;
  l_index* m_children = nullptr;
  t_property* m_parent = nullptr;
};

// The one instance the system uses.
using t_text_property = t_property<char, n_character::t_string, n_memory::t_allocator>;

// ---- private detail -------------------------------------------------------

template <class V, class K, class A>
t_assoc<V, K, A>::~t_assoc() {
  using t_node = std::remove_pointer_t<V>;
  for (l_entry* e = first(); e; e = next(e)) {
    t_node* node = e->value;
    e->value = nullptr;
    e->key = nullptr;
    if (node) {
      node->~t_node();
      A::release(node);
    }
  }
  free_entries(m_root);
  m_root = nullptr;
}

template <class V, class K, class A>
void t_assoc<V, K, A>::free_entries(l_rb_links* entry) {
  if (!entry) return;
  free_entries(entry->left);
  free_entries(entry->right);
  l_entry* e = static_cast<l_entry*>(entry);
  e->~l_entry();
  A::release(e);
}

template <class V, class K, class A>
V t_assoc<V, K, A>::find(const char* key) const {
  l_entry* e = m_root;
  while (e) {
    if (n_character::text_same(e->key, key)) return e->value;
    e = static_cast<l_entry*>(n_character::text_compare(e->key, key) < 0 ? e->right : e->left);
  }
  return V{};
}

template <class V, class K, class A>
auto t_assoc<V, K, A>::insert(V value, l_entry*& entry) -> t_exception {
  entry = nullptr;
  const char* key = value->name().chars();
  l_entry* last = nullptr;
  bool right = false;
  for (l_entry* e = m_root; e;) {
    if (n_character::text_same(e->key, key)) {
      entry = e;
      return t_exception(this, 1);
    }
    last = e;
    right = n_character::text_compare(e->key, key) < 0;
    e = static_cast<l_entry*>(right ? e->right : e->left);
  }
  void* block = A::allocate(sizeof(l_entry));
  if (!block) return t_exception(this, -1);
  l_entry* made = ::new (block) l_entry();
  made->value = value;
  made->key = key;
  m_root = static_cast<l_entry*>(rb_attach(made, last, right));
  entry = made;
  return t_exception(this, 0);
}

template <class C, class S, class A>
t_property<C, S, A>::~t_property() {
  if (m_children) {
    m_children->~l_index();
    A::release(m_children);
    m_children = nullptr;
  }
}

template <class C, class S, class A>
void t_property<C, S, A>::destroy(t_property* node) {
  node->~t_property();
  A::release(node);
}

template <class C, class S, class A>
bool t_property<C, S, A>::make_index_failed() {
  if (m_children) return false;
  void* block = A::allocate(sizeof(l_index));
  if (!block) return true;
  m_children = ::new (block) l_index();
  return false;
}

template <class C, class S, class A>
bool t_property<C, S, A>::set_value_failed(const C* value) {
  m_value.assign(value ? value : "");
  return m_value.chars() == nullptr;
}

template <class C, class S, class A>
auto t_property<C, S, A>::set_child(const C* name, const C* value) -> l_property_pointer {
  if (make_index_failed()) return nullptr;
  S trimmed_name(name);
  S trimmed_value(value ? value : "");
  // A scratch copy without a buffer means memory ran out, not an empty text.
  if (!trimmed_name.chars() || !trimmed_value.chars()) return nullptr;
  n_character::text_trim(trimmed_name.chars());
  n_character::text_trim(trimmed_value.chars());
  return store(trimmed_name.chars(), trimmed_value.chars());
}

template <class C, class S, class A>
auto t_property<C, S, A>::store(const C* name, const C* value) -> l_property_pointer {
  if (!name || !*name) return nullptr;
  if (l_property_pointer found = m_children->find(name)) return found->set_value_failed(value) ? nullptr : found;
  void* block = A::allocate(sizeof(t_property));
  if (!block) return nullptr;
  t_property* child = ::new (block) t_property();
  child->m_parent = this;
  child->m_name.assign(name);
  if (!child->m_name.chars() || child->set_value_failed(value)) {
    destroy(child);
    return nullptr;
  }
  typename l_index::l_entry* entry = nullptr;
  typename l_index::t_exception status = m_children->insert(child, entry);
  // The node is not in the tree; the unexamined status throws when it ends.
  if (status.failed()) destroy(child);
  return entry ? entry->value : nullptr;
}

template <class C, class S, class A>
auto t_property<C, S, A>::find_child(const C* name) const -> l_property_pointer {
  if (!m_children || !name || !*name) return nullptr;
  return m_children->find(name);
}

template <class C, class S, class A>
bool t_property<C, S, A>::merge_children(const l_index* source) {
  if (!source || source->empty()) return false;
  if (make_index_failed()) return true;
  bool failed = false;
  for (typename l_index::l_entry* e = source->first(); e; e = l_index::next(e)) {
    t_property* from = e->value;
    t_property* to = store(from->m_name.chars(), from->m_value.chars());
    if (!to) {
      failed = true;
      continue;
    }
    if (to->merge_children(from->m_children)) failed = true;
  }
  return failed;
}

extern template class t_assoc<t_text_property*, t_text_property*, n_memory::t_allocator>;
extern template class t_property<char, n_character::t_string, n_memory::t_allocator>;

}  // namespace n_frame
