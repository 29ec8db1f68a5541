// Reference-counted ownership: t_count<A>::t_pointer_auto<T, t_auto<T>>.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "frame/allocator.h"

namespace n_memory {

template <class A>
struct t_count {
  // Counting base of every holder; its destructor clears the owner field.
  struct t_holder {
    t_holder* owner = nullptr;  // the holder that keeps the count; itself when counted
    std::int32_t count = 0;     // pointers sharing the block
    virtual ~t_holder() { owner = nullptr; }
  };

  // One heap block: the count together with the object it keeps alive.
  template <class T>
  struct t_auto : t_holder {
    T payload;
    template <class... Args>
    explicit t_auto(Args&&... args) : payload(std::forward<Args>(args)...) {}
    ~t_auto() override = default;
  };

  static void acquire(t_holder* h) {
    if (h && h->owner == h) ++h->count;
  }

  static void release(t_holder* h) {
    if (!h || h->owner != h) return;
    if (h->count != 0 && --h->count != 0) return;
    h->~t_holder();  // virtual: payload first, then the counting base
    A::release(h);
  }

  template <class T, class H = t_auto<T>>
  class t_pointer_auto {
   public:
    t_pointer_auto() = default;
    t_pointer_auto(const t_pointer_auto& other) { *this = other; }
    ~t_pointer_auto() { t_count::release(m_holder); }

    // Acquire before release, so self-assignment never frees the holder.
    t_pointer_auto& operator=(const t_pointer_auto& other) {
      t_count::acquire(other.m_holder);
      t_count::release(m_holder);
      m_holder = other.m_holder;
      m_target = other.m_target;
      return *this;
    }

    // New holder with a freshly constructed payload; null (and an empty
    // pointer) when the block cannot be had. The previous holder is released.
    // A payload whose construction throws takes its block with it.
    template <class... Args>
    H* create(Args&&... args) {
      void* block = A::allocate(sizeof(H));
      H* made = nullptr;
      if (block) {
        l_block_guard guard{block};
        made = ::new (block) H(std::forward<Args>(args)...);
        guard.block = nullptr;
        made->owner = made;
        made->count = 0;
        t_count::acquire(made);
      }
      t_count::release(m_holder);
      m_holder = made;
      m_target = made ? &made->payload : nullptr;
      return made;
    }

    void reset() {
      t_holder* h = m_holder;
      m_holder = nullptr;
      m_target = nullptr;
      t_count::release(h);
    }

    T* target() const { return m_target; }
    H* holder() const { return m_holder; }
    T* operator->() const { return m_target; }
    T& operator*() const { return *m_target; }
    explicit operator bool() const { return m_target != nullptr; }

   private:
    // Releases the block unless construction completed.
    struct l_block_guard {
      void* block;
      ~l_block_guard() {
        if (block) A::release(block);
      }
    };

    T* m_target = nullptr;
    H* m_holder = nullptr;
  };
};

}  // namespace n_memory
