// Cooperative threads: t_channel runs its execute on the one shared stack
// area, copying the thread's used stack in and out of its save block at every
// switch; the scheduler step resumes one thread per call.
#pragma once

#include <cstdint>

#include "frame/allocator.h"
#include "frame/status.h"
#include "task/layout.h"

// 1: for builds whose tools cannot follow a copied stack (sanitizers, fuzzing).
// The step that resumes a thread runs its whole execute directly on the
// caller's stack: yield does nothing, so every slice of a thread happens in
// that one step; records, counts, removal and escaped work as usual, there is
// no overflow check, and a channel destroyed by its own thread returns from its
// destructor (execute must return right after). Define it for every unit alike.
#ifndef YQTB_DIRECT_THREADS
#define YQTB_DIRECT_THREADS 0
#endif

namespace n_process {

class t_channel_base;
struct l_thread_list;

// One started channel's thread.
struct l_thread {
  l_thread* next;          // successor in g_thread_list, null for the last
  l_thread* previous;      // predecessor, null for the first
  l_thread_list* list;     // the list that holds the record, null when unlinked
  t_channel_base* body;    // whose execute runs; null once the channel is detached
  unsigned char* save;     // the thread's stack bytes while it is not running
  std::uint32_t block_size;
  std::uint32_t used;      // stack bytes in use, counted down from the area's top
  std::int32_t state;      // k_dead, k_runnable, or > 0 held (step passes over it)

  static constexpr std::int32_t k_dead = -1;
  static constexpr std::int32_t k_runnable = 0;
  bool dead() const { return state < 0; }
  bool runnable() const { return state == k_runnable; }
};

struct l_thread_list {
  l_thread* first;
  l_thread* last;
};

}  // namespace n_process

extern "C" {
// The shared stack area; threads run just below its top (g_thread_area + size).
extern unsigned char g_thread_area[YQTB_THREAD_AREA_SIZE];
// The saved stack pointer of the context that is not running.
extern void* g_thread_stack;
// Suspends the running context and continues the other one (task/switch/).
void g_thread_switch();
}

extern n_process::l_thread* g_thread_current;  // the running thread; null in the main context
extern n_process::l_thread* g_thread_cursor;   // the thread the next step resumes
extern std::int32_t g_thread_count;            // thread records that exist, dead ones included
extern std::uint32_t g_thread_stride;          // a yield switches on every g_thread_stride-th call (at least 1)
extern std::uint32_t g_thread_passed;          // yields passed over since the last switch
extern n_process::l_thread_list g_thread_list; // every thread record, in start order

namespace n_process {

// What every channel shares, whatever its sizes: the body that a thread runs.
class t_channel_base {
 public:
  t_channel_base(const t_channel_base&) = delete;
  t_channel_base& operator=(const t_channel_base&) = delete;
  virtual ~t_channel_base() = default;

  // The body of the thread.
  virtual void execute() = 0;
  // Called on the thread, already dead, when an exception escaped execute:
  // kind is the framework exception's kind(), 0 for anything else. The channel
  // has no thread by then; an exception leaving escaped ends the process.
  virtual void escaped(int kind);

  // The channel's thread; null before start and once the thread has ended.
  l_thread* thread() const { return m_thread; }

 protected:
  t_channel_base() = default;

  // Links a new record to this channel and appends it to g_thread_list.
  void attach(l_thread* thread, unsigned char* save, std::uint32_t block_size);
  // Cuts the channel from its thread and marks the thread dead; true when that
  // thread is the running one.
  bool detached_running();
  // One scheduler step; returns the thread whose used stack outgrew its block
  // (already dead and detached), else null.
  static l_thread* step_threads(void** stack, void (*switch_routine)(), void (*release)(void*));

 private:
  // The entry routine: runs execute on the thread's stack and ends the thread.
  static void enter(l_thread* thread) noexcept;
  static void prepare_area();

  l_thread* m_thread = nullptr;
};

template <std::uint32_t SIZE, std::uint32_t FRAME, void** STACK, void (*SWITCH)(), class ALLOCATOR>
class t_channel : public t_channel_base {
  static_assert(SIZE <= YQTB_THREAD_AREA_SIZE, "a save block cannot exceed the shared area");
  static_assert(FRAME == YQTB_THREAD_FRAME, "FRAME is the size of the frame that g_thread_switch pushes");
  static_assert(YQTB_THREAD_FIRST_USED % 16 == 0, "the entry routine must be called on a 16-byte aligned stack");
  static_assert(YQTB_THREAD_FIRST_USED <= SIZE, "the first frame must fit in the save block");

 public:
  // Thrown by step when a slice left more used stack than the save block holds.
  // Not a framework status: it is catchable only as this type.
  class t_exception : private n_frame::t_exception {
   public:
    explicit t_exception(l_thread* thread) : m_thread(thread) {}
    int kind() const override { return 9; }
    // The thread whose stack overflowed; it is dead and removed by the next step.
    l_thread* thread() const { return m_thread; }

   private:
    l_thread* m_thread;
  };

  t_channel() = default;
  // Detaches the thread; a channel destroyed by its own thread never returns here.
  ~t_channel() override {
    if (detached_running() && !YQTB_DIRECT_THREADS) SWITCH();
  }

  // Creates the channel's thread if it has none; it first runs at a later step,
  // with the creator's floating-point control state (rounding mode and the
  // like). Without memory the channel simply stays without a thread.
  void start() {
    if (thread()) return;
    void* record = ALLOCATOR::allocate(sizeof(l_thread));
    if (!record) return;
    void* save = ALLOCATOR::allocate(SIZE);
    if (!save) {
      ALLOCATOR::release(record);
      return;
    }
    attach(static_cast<l_thread*>(record), static_cast<unsigned char*>(save), SIZE);
  }

  // The yield point: returns when the thread is resumed again. Does nothing
  // unless this channel's thread is the running one; with a stride above 1,
  // only every stride-th call switches (slices that long suit a program that
  // steps its thread in a loop and has nothing to draw).
  void yield() {
    if (YQTB_DIRECT_THREADS || !thread() || thread() != g_thread_current) return;
    if (++g_thread_passed < g_thread_stride) return;
    g_thread_passed = 0;
    SWITCH();
  }

  // A yield that switches whatever the stride: for a thread that waits.
  void yield_now() {
    g_thread_passed = g_thread_stride;
    yield();
  }

  // Resumes the thread at the cursor once, removing dead threads on the way;
  // returns the number of threads left. Does nothing when called on a thread.
  static std::int32_t step() {
    if (l_thread* overflowed = step_threads(STACK, SWITCH, &ALLOCATOR::release)) throw t_exception(overflowed);
    return g_thread_count;
  }
};

// The channel that the compiler derives from. Every instantiation shares the
// area and the thread list; a smaller SIZE only makes step throw sooner.
using t_compile_channel = t_channel<YQTB_THREAD_AREA_SIZE, YQTB_THREAD_FRAME, &g_thread_stack, &g_thread_switch,
                                    n_memory::t_allocator>;

}  // namespace n_process
