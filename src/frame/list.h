// t_list2 (doubly linked) and t_list1 (singly linked) of strings.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "frame/allocator.h"
#include "frame/status.h"

namespace n_frame {

namespace n_detail {
// Returns null before any constructor runs when there is no block. Nodes made here belong to
// free_node, which undoes both steps.
template <class N, class... Args>
N* make_node(Args&&... args) {
  void* block = n_memory::t_allocator::allocate(sizeof(N));
  return block ? ::new (block) N(std::forward<Args>(args)...) : nullptr;
}
template <class N>
void free_node(N* node) {
  if (!node) return;
  // release() only frees memory, so the destructor has to run first for the value to give up what
  // it holds.
  node->~N();
  n_memory::t_allocator::release(node);
}
}  // namespace n_detail

// Owns its nodes through m_head, with m_tail as a shortcut to the last one; the two are both null
// or both set. Nodes never move, so the address of a value stays good until its node is removed or
// the chain is replaced by resize() or assignment.
template <class T, class A = n_memory::t_allocator>
class t_list2 {
 public:
  using t_exception = n_frame::t_status<t_list2, 4>;
  struct l_node {
    l_node* next = nullptr;
    l_node* previous = nullptr;
    T value;
  };

  t_list2() = default;
  // The member initialisers have already made this list empty, so the assignment has no old chain
  // to free.
  t_list2(const t_list2& other) { *this = other; }
  // Node-by-node copy; a failure leaves the list unchanged and is thrown.
  t_list2& operator=(const t_list2& other) {
    // Skipping self-assignment keeps the present nodes, and with them the addresses of their
    // values.
    if (this != &other) copy_from(other);
    return *this;
  }
  virtual ~t_list2() { destroy_chain(m_head); }

  l_node* head() const { return m_head; }
  l_node* tail() const { return m_tail; }

  // A new node with an empty value after the tail; null when no memory.
  T* append_new() {
    l_node* node = n_detail::make_node<l_node>();
    if (!node) return nullptr;
    // In an empty list m_tail is null and the node stays unlinked; it then becomes head and tail
    // at once.
    link_after(m_tail, node);
    if (!m_head) m_head = node;
    m_tail = node;
    return &node->value;
  }

  t_exception remove_last() {
    // Code 1 tells an empty list from a removal, which gives 0.
    if (!m_tail) return t_exception(this, 1);
    l_node* node = m_tail;
    m_tail = node->previous;
    if (m_tail) m_tail->next = nullptr;
    else m_head = nullptr;
    n_detail::free_node(node);
    return t_exception(this, 0);
  }

  // A fresh chain of n empty values, installed only when it is complete.
  t_exception resize(std::uint32_t n) {
    l_node* head = nullptr;
    l_node* tail = nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
      l_node* node = n_detail::make_node<l_node>();
      if (!node) {
        destroy_chain(head);
        return t_exception(this, -1);
      }
      link_after(tail, node);
      if (!head) head = node;
      tail = node;
    }
    // Reached only with the whole new chain built, so a failed allocation leaves the old list in
    // place. Old values are not carried over, and n = 0 leaves both ends null.
    destroy_chain(m_head);
    m_head = head;
    m_tail = tail;
    return t_exception(this, 0);
  }

  // Ends with exactly one node on success: an empty list gains an empty value, a longer one loses
  // everything behind its head.
  t_exception keep_first() {
    if (!m_head) {
      return append_new() ? t_exception(this, 0) : t_exception(this, -1);
    }
    destroy_chain(m_head->next);
    m_head->next = nullptr;
    m_tail = m_head;
    return t_exception(this, 0);
  }

  // The first value; an empty list first gets one node (failure is thrown).
  T& first_value() {
    // The returned status is dropped on purpose: a failed one throws when discarded, so the next
    // line is not reached with a null head.
    if (!m_head) keep_first();
    return m_head->value;
  }

  std::uint32_t node_count() const {
    std::uint32_t n = 0;
    for (l_node* node = m_head; node; node = node->next) ++n;
    return n;
  }

 private:
  // Cuts any existing link on either side before joining a -> b.
  static void link_after(l_node* a, l_node* b) {
    // The callers pass fresh nodes, whose links are null, and a null a for the first node of a
    // chain. The list's own head and tail are left for the caller to update.
    if (b->previous) b->previous->next = nullptr;
    b->previous = nullptr;
    if (!a) return;
    if (a->next) a->next->previous = nullptr;
    a->next = b;
    b->previous = a;
  }

  // Reads next before freeing the node that holds it, and loops so that a long list does not
  // deepen the stack. Callers must reset their own pointers to the chain.
  static void destroy_chain(l_node* node) {
    while (node) {
      l_node* next = node->next;
      n_detail::free_node(node);
      node = next;
    }
  }

  void copy_from(const t_list2& other) {
    l_node* head = nullptr;
    l_node* tail = nullptr;
    for (l_node* from = other.m_head; from; from = from->next) {
      l_node* node = n_detail::make_node<l_node>();
      if (!node) {
        // Must come before the status below throws, since only these local pointers know the
        // partial chain.
        destroy_chain(head);
        t_exception(this, -1);  // discarded unhandled: thrown
        return;
      }
      node->value = from->value;
      link_after(tail, node);
      if (!head) head = node;
      tail = node;
    }
    destroy_chain(m_head);
    m_head = head;
    m_tail = tail;
  }

  l_node* m_head = nullptr;
  l_node* m_tail = nullptr;
};

// Links run forward only, which is enough because nodes join at the tail and leave all together in
// clear().
template <class T, class A = n_memory::t_allocator>
class t_list1 {
 public:
  using t_exception = n_frame::t_status<t_list1, 3>;
  struct l_node {
    l_node* next = nullptr;
    T value;
  };

  t_list1() = default;
  t_list1(const t_list1&) = delete;
  t_list1& operator=(const t_list1&) = delete;
  virtual ~t_list1() { clear(); }

  l_node* head() const { return m_head; }
  l_node* tail() const { return m_tail; }

  // Adds a node holding the text; adds nothing when no memory.
  template <class V>
  void push_back(const V& text) {
    l_node* node = n_detail::make_node<l_node>();
    // The caller gets no result, but the refused request is counted in t_allocator::failures().
    if (!node) return;
    if (m_tail) m_tail->next = node;
    else m_head = node;
    m_tail = node;
    node->value = text;
  }

  t_exception clear() {
    for (l_node* node = m_head; node;) {
      l_node* next = node->next;
      n_detail::free_node(node);
      node = next;
    }
    // The tail has to be cleared too, or the next push_back would link through a freed node.
    m_head = m_tail = nullptr;
    return t_exception(this, 0);
  }

  std::uint32_t node_count() const {
    std::uint32_t n = 0;
    for (l_node* node = m_head; node; node = node->next) ++n;
    return n;
  }

 private:
  l_node* m_head = nullptr;
  l_node* m_tail = nullptr;
};

}  // namespace n_frame
