// t_channel: thread records, the entry routine and the scheduler step.
#include "task/channel.h"

#include <new>

#include "task/guard.h"

#if __has_include(<valgrind/valgrind.h>) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#include <valgrind/valgrind.h>
#define YQTB_VALGRIND 1
#else
#define YQTB_VALGRIND 0
#endif

extern "C" {
void* g_thread_stack = nullptr;
// The page right below g_thread_area (task/switch/).
extern unsigned char g_thread_guard[YQTB_THREAD_GUARD_SIZE];
// Lays a new thread's first frame in its zero-filled save block (task/switch/):
// a suspended switch that holds the caller's floating-point control state and
// whose first switch calls entry(thread) on the area's top, then switches
// away forever. Returns the used bytes, YQTB_THREAD_FIRST_USED.
std::uint32_t g_thread_prepare(unsigned char* save, void (*entry)(n_process::l_thread*), n_process::l_thread* thread);
}

n_process::l_thread* g_thread_current = nullptr;
n_process::l_thread* g_thread_cursor = nullptr;
std::int32_t g_thread_count = 0;
std::uint32_t g_thread_stride = 1;
std::uint32_t g_thread_passed = 0;
n_process::l_thread_list g_thread_list = {nullptr, nullptr};

namespace n_process {

namespace {

unsigned char* area_top() { return g_thread_area + YQTB_THREAD_AREA_SIZE; }

void unlink(l_thread* thread) {
  l_thread_list* list = thread->list;
  if (!list) return;
  (thread->previous ? thread->previous->next : list->first) = thread->next;
  (thread->next ? thread->next->previous : list->last) = thread->previous;
  thread->next = thread->previous = nullptr;
  thread->list = nullptr;
}

void append(l_thread* thread) {
  thread->list = &g_thread_list;
  thread->previous = g_thread_list.last;
  thread->next = nullptr;
  (g_thread_list.last ? g_thread_list.last->next : g_thread_list.first) = thread;
  g_thread_list.last = thread;
}

// Drops a dead record; the cursor moves on to its successor, wrapping.
void remove(l_thread* thread, void (*release)(void*)) {
  if (--g_thread_count == 0)
    g_thread_cursor = nullptr;
  else
    g_thread_cursor = thread->next ? thread->next : g_thread_list.first;
  unlink(thread);
  release(thread->save);
  thread->~l_thread();
  release(thread);
}

}  // namespace

void t_channel_base::escaped(int) {}

void t_channel_base::prepare_area() {
  static bool prepared = false;
  if (prepared || YQTB_DIRECT_THREADS) return;
  prepared = true;
  // Without the guard the area still works; it only loses its fault on overrun.
  protect_guard_failed(g_thread_guard, sizeof g_thread_guard);
#if YQTB_VALGRIND
  VALGRIND_STACK_REGISTER(g_thread_area, area_top());
#endif
}

void t_channel_base::attach(l_thread* thread, unsigned char* save, std::uint32_t block_size) {
  prepare_area();
  thread = ::new (static_cast<void*>(thread)) l_thread{};
  thread->body = this;
  thread->save = save;
  thread->block_size = block_size;
  thread->state = l_thread::k_runnable;
  n_memory::memory_zero(save, YQTB_THREAD_FIRST_USED);
  thread->used = g_thread_prepare(save, &t_channel_base::enter, thread);

  ++g_thread_count;
  append(thread);
  if (!g_thread_cursor) g_thread_cursor = thread;
  m_thread = thread;
}

bool t_channel_base::detached_running() {
  l_thread* thread = m_thread;
  if (!thread) return false;
  m_thread = nullptr;
  thread->body = nullptr;
  thread->state = l_thread::k_dead;
  return thread == g_thread_current;
}

void t_channel_base::enter(l_thread* thread) noexcept {
  bool failed = false;
  int kind = 0;
  try {
    thread->body->execute();
  } catch (const n_frame::t_exception& failure) {
    failed = true;
    kind = failure.kind();
  } catch (...) {
    failed = true;
  }
  t_channel_base* body = thread->body;
  if (body) body->m_thread = nullptr;
  thread->state = l_thread::k_dead;
  thread->body = nullptr;
  if (failed && body) body->escaped(kind);
}

l_thread* t_channel_base::step_threads(void** stack, void (*switch_routine)(), void (*release)(void*)) {
  // The area holds the running thread's own stack: stepping from it would overwrite it.
  if (g_thread_current) return nullptr;
  while (l_thread* thread = g_thread_cursor) {
    if (thread->dead()) {
      remove(thread, release);
      continue;
    }
    if (thread->runnable()) {
      g_thread_current = thread;
#if YQTB_DIRECT_THREADS
      (void)stack;
      (void)switch_routine;
      enter(thread);
      g_thread_current = nullptr;
#else
      unsigned char* low = area_top() - thread->used;
#if YQTB_VALGRIND
      // Bytes below a stack pointer that once was lower count as unaddressable.
      VALGRIND_MAKE_MEM_UNDEFINED(low, thread->used);
#endif
      n_memory::memory_copy(low, thread->save, thread->used);
      *stack = low;
      switch_routine();
      std::uintptr_t used = reinterpret_cast<std::uintptr_t>(area_top()) - reinterpret_cast<std::uintptr_t>(*stack);
      g_thread_current = nullptr;
      if (used > thread->block_size) {
        // Its stack cannot be saved, so it can never run again.
        if (thread->body) thread->body->m_thread = nullptr;
        thread->body = nullptr;
        thread->state = l_thread::k_dead;
        return thread;
      }
      thread->used = static_cast<std::uint32_t>(used);
      n_memory::memory_copy(thread->save, area_top() - used, used);
#endif
    }
    g_thread_cursor = thread->next ? thread->next : g_thread_list.first;
    break;
  }
  return nullptr;
}

}  // namespace n_process
