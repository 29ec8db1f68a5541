// Tests of the channel: threads, switches, the step and the guard page.
#include <fenv.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <execinfo.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/array.h"
#include "frame/map.h"
#include "frame/tstring.h"
#include "task/channel.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define YQTB_TEST_VALGRIND 1
#else
#define YQTB_TEST_VALGRIND 0
#endif

// The probes of the target's calling convention (registers_<convention>.S).
extern "C" {
// Loads every callee-saved register with seed + its index, calls
// pause(context), and stores what they hold afterwards into out.
void probe_registers(void (*pause)(void*), void* context, std::uint64_t seed, std::uint64_t* out);
// The number of registers probe_registers checks.
extern const std::uint32_t probe_register_count;
// The stack pointer at the call, which every convention keeps 16-byte aligned.
std::uintptr_t probe_stack_pointer();
// The rounding mode held in the vector unit's control register, as an FE_ value.
int probe_rounding();
// These tests never call this function; BacktraceEndsAtTheThreadEntry takes its address to
// recognise the outermost frame of a thread.
void g_thread_start();
#ifdef _WIN32
extern unsigned char g_thread_guard[YQTB_THREAD_GUARD_SIZE];
#endif
}

namespace {

using n_memory::t_allocator;
using n_process::l_thread;
using t_channel = n_process::t_compile_channel;
using t_small = n_process::t_channel<4096, YQTB_THREAD_FRAME, &g_thread_stack, &g_thread_switch, t_allocator>;

// Being a constant and not a macro, it lets the expectations of both modes compile in either
// build. In direct mode a yield returns at once, so one step runs a whole execute.
constexpr bool k_direct = YQTB_DIRECT_THREADS;

// 1: the tests run under a user-mode emulator (set by the build).
#ifndef YQTB_TEST_EMULATED
#define YQTB_TEST_EMULATED 0
#endif

// Under memcheck the area below a thread's stack pointer and the unwritten
// bytes of a stack count as unusable; the tests read and write them on purpose.
void as_plain_memory(const void* at, std::size_t size) {
#if YQTB_TEST_VALGRIND
  // This changes memcheck's record of which bytes are defined and leaves the bytes themselves
  // alone, so it has to be called again after the memory has been a stack once more.
  VALGRIND_MAKE_MEM_DEFINED(at, size);
#else
  (void)at;
  (void)size;
#endif
}

bool on_valgrind() {
#if YQTB_TEST_VALGRIND
  return RUNNING_ON_VALGRIND;
#else
  return false;
#endif
}

// Wine runs the program's own code but is not Windows in every respect.
bool on_wine() {
#ifdef _WIN32
  // GetModuleHandleW takes no reference, so there is nothing to release. Wine's ntdll exports
  // wine_get_version, while the one in Windows does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

// The return addresses of the calling thread's frames, innermost first.
int capture_frames(void** frames, int size) {
#ifdef _WIN32
  return RtlCaptureStackBackTrace(0, static_cast<DWORD>(size), frames, nullptr);
#else
  return backtrace(frames, size);
#endif
}

// GTEST_SKIP returns from the function it stands in, so this must be used in the test body itself
// and not in a helper or lambda. The do-while makes it a single statement.
#define SKIP_WHEN_DIRECT()                                                         \
  do {                                                                             \
    if (k_direct) GTEST_SKIP() << "execute runs directly on the main stack here"; \
  } while (false)

// A channel whose execute is a function object taking the channel.
template <class BASE, class F>
class t_body : public BASE {
 public:
  // The function object is copied in, but the lambdas passed here mostly capture by reference. The
  // locals they name must therefore outlive the last slice of the thread.
  explicit t_body(F f) : m_f(f) {}
  void execute() override { m_f(*this); }
  void escaped(int kind) override {
    ++escapes;
    escaped_kind = kind;
  }
  // Calls are counted apart from the kind, because 0 is a kind a test expects; -1 therefore stands
  // for "escaped was never called".
  int escapes = 0;
  int escaped_kind = -1;

 private:
  F m_f;
};

// BASE comes first so that a caller can name it alone, as in body<t_small>(...), and leave F to be
// deduced. The channel comes back unstarted, so a thread is only ever tied to the caller's object.
template <class BASE = t_channel, class F>
t_body<BASE, F> body(F f) {
  return t_body<BASE, F>(f);
}

// There is no bounds check: a test may note at most 64 slices, and the longest log here has 9.
struct t_log {
  int items[64];
  int count = 0;
  void add(int v) { items[count++] = v; }
};

// Yields `yields` times, noting its id in the log at every slice.
class t_yielder : public t_channel {
 public:
  t_yielder(int yields, t_log* log = nullptr, int id = 0) : m_yields(yields), m_log(log), m_id(id) {}
  void execute() override {
    for (;;) {
      ++slices;
      if (m_log) m_log->add(m_id);
      // The count goes up before the test, so n yields give n + 1 slices. With one yield, slice 1
      // finds 1 > 1 false and yields, and slice 2 finds 2 > 1 and returns.
      if (slices > m_yields) return;
      yield();
    }
  }
  int slices = 0;

 private:
  int m_yields;
  t_log* m_log;
  int m_id;
};

// Walks the global list forwards while checking each back link, so the last node reached must also
// be the list's last. The stored count must match the nodes walked, and the cursor is null exactly
// when the list is empty. Must be called from the main context between steps.
void expect_list_sound() {
  l_thread* previous = nullptr;
  int n = 0;
  for (l_thread* t = g_thread_list.first; t; t = t->next, ++n) {
    EXPECT_EQ(t->previous, previous);
    EXPECT_EQ(t->list, &g_thread_list);
    previous = t;
  }
  EXPECT_EQ(g_thread_list.last, previous);
  EXPECT_EQ(g_thread_count, n);
  EXPECT_EQ(g_thread_cursor == nullptr, n == 0);
}

class Channel : public ::testing::Test {
 protected:
  // The list, cursor and current thread are globals shared by the tests. A fatal failure here
  // keeps the test body from running on top of leftovers.
  void SetUp() override {
    ASSERT_EQ(g_thread_count, 0) << "a previous test left threads behind";
    ASSERT_EQ(g_thread_current, nullptr);
  }
  void TearDown() override {
    // Disarms a planned allocation failure first, in case a test stopped before doing so itself.
    t_allocator::fail_nth(0);
    // Channels local to the test body are destroyed by now, which marks their threads dead, and
    // stepping takes the records out. The limit of 1000 turns a thread that never goes away into a
    // failed expectation below instead of a hang.
    for (int i = 0; i < 1000 && t_channel::step() != 0; ++i) {
    }
    EXPECT_EQ(g_thread_count, 0);
    expect_list_sound();
  }
};

TEST_F(Channel, ReturningAtOnceEndsInOneStepAndGoesInTheNext) {
  int runs = 0;
  auto channel = body([&](t_channel&) { ++runs; });
  channel.start();
  ASSERT_NE(channel.thread(), nullptr);
  EXPECT_EQ(g_thread_count, 1);
  EXPECT_EQ(runs, 0) << "start must not run the thread";
  EXPECT_EQ(channel.thread()->used, static_cast<std::uint32_t>(YQTB_THREAD_FIRST_USED));

  // The result still counts the thread that ended during this step. Its record stays in the list
  // with state -1 and no body until a later step removes it, which is why the next step gives 0.
  EXPECT_EQ(t_channel::step(), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(channel.thread(), nullptr);
  ASSERT_NE(g_thread_list.first, nullptr);
  EXPECT_EQ(g_thread_list.first->state, -1);
  EXPECT_EQ(g_thread_list.first->body, nullptr);

  EXPECT_EQ(t_channel::step(), 0);
  EXPECT_EQ(g_thread_list.first, nullptr);
  EXPECT_EQ(g_thread_cursor, nullptr);
  EXPECT_EQ(t_channel::step(), 0);
}

TEST_F(Channel, ThreeYieldsTakeFourSlices) {
  t_yielder channel(3);
  channel.start();
  // Four slices each report 1, the last one included although the thread ends in it; the fifth
  // step removes the record and reports 0. In direct mode the four slices share the first step.
  const int expected_normal[] = {1, 1, 1, 1, 0};
  const int expected_direct[] = {1, 0};
  const int* expected = k_direct ? expected_direct : expected_normal;
  const int steps = k_direct ? 2 : 5;
  for (int i = 0; i < steps; ++i) {
    EXPECT_EQ(t_channel::step(), expected[i]) << "step " << i + 1;
    if (!k_direct && i < 4) {
      EXPECT_EQ(channel.slices, i + 1);
    }
  }
  EXPECT_EQ(channel.slices, 4);
}

// With a stride of 3 only every third yield switches: nine yields take four
// slices, the last one running to the end.
TEST_F(Channel, AStrideSwitchesOnEveryStrideThYield) {
  // The counter goes up before each yield, so its value after a step tells which yield switched:
  // the 3rd, 6th and 9th, then 10 once execute has run to its end.
  struct t_counter : t_channel {
    void execute() override {
      for (int i = 0; i < 9; ++i) {
        ++yields;
        yield();
      }
      ++yields;
    }
    int yields = 0;
  } channel;
  g_thread_stride = 3;
  // Clears the running count of yields passed, so that the first switch falls on the third yield
  // whatever ran before.
  g_thread_passed = 0;
  channel.start();
  const int after_step[] = {3, 6, 9, 10};
  for (int i = 0; i < (k_direct ? 1 : 4); ++i) {
    t_channel::step();
    EXPECT_EQ(channel.yields, k_direct ? 10 : after_step[i]) << "step " << i + 1;
  }
  // The stride is global and the fixture does not reset it, so later tests depend on this line.
  g_thread_stride = 1;
  EXPECT_EQ(t_channel::step(), 0);
}

TEST_F(Channel, ChannelDestroyedBeforeItsThreadRan) {
  struct t_case {
    bool another;
    int count;
  };
  // In the first case the step finds only the dead thread and reports 0. In the second it removes
  // the dead one and goes on to run the thread behind it, reporting 1.
  for (t_case c : {t_case{false, 0}, t_case{true, 1}}) {
    SCOPED_TRACE(c.another ? "with a runnable thread behind it" : "alone");
    t_yielder later(0);
    {
      // The inner block destroys this channel before any step, so its thread is marked dead
      // without having run, while its record stays in the list.
      t_yielder first(0);
      first.start();
      if (c.another) later.start();
    }
    EXPECT_EQ(g_thread_list.first->state, -1);
    EXPECT_EQ(t_channel::step(), c.count);
    EXPECT_EQ(later.slices, c.another ? 1 : 0);
    expect_list_sound();
    EXPECT_EQ(t_channel::step(), 0);
  }
}

TEST_F(Channel, DeadThreadIsRemovedAndTheNewOneResumedInTheSameStep) {
  // Allocated on the heap so that it can be destroyed between two steps, with slices still to come
  // when yields switch.
  auto* abandoned = new t_yielder(3);
  abandoned->start();
  EXPECT_EQ(t_channel::step(), 1);
  delete abandoned;

  t_yielder fresh(0);
  fresh.start();
  EXPECT_EQ(g_thread_count, 2);
  // Two records go in and 1 comes out: the abandoned one is removed before counting, and fresh
  // runs in the same call.
  EXPECT_EQ(t_channel::step(), 1);
  EXPECT_EQ(fresh.slices, 1);
  EXPECT_EQ(g_thread_list.first->next, nullptr);
  EXPECT_EQ(t_channel::step(), 0);
}

// Leaves 0xEE over several kilobytes of the area below its frames, then yields.
// A frame whose address escapes here stays real under any optimiser.
inline void escape(void* at) { __asm__ volatile("" : : "r"(at) : "memory"); }

// Calls itself depth + 1 times in all, so a depth of 6 puts at least 7 * 1024 = 7168 bytes of 0xEE
// on the stack before the innermost call yields.
__attribute__((noinline)) int smash(t_channel& self, int depth) {
  unsigned char buffer[1024];
  std::memset(buffer, 0xEE, sizeof buffer);
  escape(buffer);
  if (depth > 0)
    depth += smash(self, depth - 1);
  else
    self.yield();
  // Reading the buffer after the inner call keeps that call from becoming a tail call, so the
  // frames really pile up. The modulo keeps the index inside the buffer, as depth has grown by the
  // inner result.
  return depth + buffer[depth % 1024];
}

TEST_F(Channel, LocalsKeepTheirAddressesAndValuesBetweenSlices) {
  struct t_node {
    t_node* next;
    int value;
  };
  std::uintptr_t addresses[4] = {};
  int sums[4] = {};
  auto keeper = body([&](t_channel& self) {
    // The nodes point at each other by absolute address. If a slice were resumed with its stack
    // anywhere else, the walk below would follow pointers into foreign memory.
    t_node nodes[8];
    for (int i = 0; i < 8; ++i) nodes[i] = {i < 7 ? &nodes[i + 1] : nullptr, i * i};
    t_node* head = &nodes[0];
    for (int round = 0; round < 4; ++round) {
      self.yield();
      addresses[round] = reinterpret_cast<std::uintptr_t>(head);
      for (t_node* n = head; n; n = n->next) sums[round] += n->value;
    }
  });
  auto smasher = body([&](t_channel& self) {
    for (int round = 0; round < 4; ++round) smash(self, 6);
  });
  keeper.start();
  smasher.start();
  for (int i = 0; i < 12 && t_channel::step() != 0; ++i) {
    // Between slices the area belongs to nobody: every stack sits in its save block.
    if (!k_direct) {
      as_plain_memory(g_thread_area, sizeof g_thread_area);
      // Overwriting the whole area between steps proves that a slice is rebuilt from its save
      // block alone and does not live on bytes left behind.
      std::memset(g_thread_area, 0x5A, sizeof g_thread_area);
    }
  }
  for (int round = 0; round < 4; ++round) {
    // The squares of 0 to 7 add up to 140, so one lost or changed node shows in the sum.
    EXPECT_EQ(sums[round], 140) << "round " << round;
    EXPECT_EQ(addresses[round], addresses[0]) << "round " << round;
  }
  if (!k_direct) {
    EXPECT_GE(addresses[0], reinterpret_cast<std::uintptr_t>(g_thread_area));
    EXPECT_LT(addresses[0], reinterpret_cast<std::uintptr_t>(g_thread_area + sizeof g_thread_area));
  }
}

TEST_F(Channel, SchedulerCallsFromTheWrongContextDoNothing) {
  t_yielder idle(1);
  // A yield counts only when made by the thread of that same channel. The three misplaced calls in
  // this test have no thread, come from the main context, and come from another channel's thread;
  // each must return without switching.
  idle.yield();  // no thread yet
  idle.start();
  idle.yield();  // main context
  EXPECT_EQ(idle.slices, 0);

  bool went_on = false;
  int nested_step = -1;
  auto other = body([&](t_channel&) {
    idle.yield();  // not this thread's channel
    // Inside a thread, step only reports the count, here 2. Resuming a second thread from here
    // would put its stack into the area this one is running on.
    nested_step = t_channel::step();
    went_on = true;
  });
  other.start();
  const int idle_slices = k_direct ? 2 : 1;  // directly, all of idle's slices run in its step
  EXPECT_EQ(t_channel::step(), 2);            // idle
  EXPECT_EQ(idle.slices, idle_slices);
  EXPECT_EQ(t_channel::step(), 2);  // other
  EXPECT_TRUE(went_on);
  EXPECT_EQ(nested_step, 2);
  EXPECT_EQ(idle.slices, idle_slices) << "a step made on a thread must not resume another";
}

TEST_F(Channel, ThreadsRunInListOrderWrappingAround) {
  t_log log;
  t_yielder t0(2, &log, 0), t1(0, &log, 1), t2(1, &log, 2), t3(2, &log, 3);
  for (t_yielder* t : {&t0, &t1, &t2, &t3}) t->start();

  // Step 5 is the second slice of t0 after wrapping round. Step 6 removes t1, which ended in step
  // 2, and runs t2, hence 3. Step 9 removes t2 and runs t3, hence 2, and step 10 removes t0 and
  // t3.
  const int normal_counts[] = {4, 4, 4, 4, 4, 3, 3, 3, 2, 0};
  const int normal_log[] = {0, 1, 2, 3, 0, 2, 3, 0, 3};
  const int direct_counts[] = {4, 4, 4, 4, 0};
  const int direct_log[] = {0, 0, 0, 1, 2, 2, 3, 3, 3};
  const int* counts = k_direct ? direct_counts : normal_counts;
  const int* order = k_direct ? direct_log : normal_log;
  const int steps = k_direct ? 5 : 10;

  for (int i = 0; i < steps; ++i) {
    EXPECT_EQ(t_channel::step(), counts[i]) << "step " << i + 1;
    expect_list_sound();
  }
  ASSERT_EQ(log.count, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(log.items[i], order[i]) << "slice " << i + 1;
}

TEST_F(Channel, ThreadStartedByAThreadJoinsTheEndOfTheList) {
  t_log log;
  t_yielder late(0, &log, 9);
  t_yielder second(1, &log, 2);
  auto first = body([&](t_channel& self) {
    log.add(1);
    late.start();
    self.yield();
    log.add(1);
  });
  first.start();
  second.start();
  while (t_channel::step() != 0) {
  }
  // late is appended behind second while first is running, so it gets its slice in the first
  // round, before first comes round again.
  const int normal[] = {1, 2, 9, 1, 2};
  const int direct[] = {1, 1, 2, 2, 9};
  ASSERT_EQ(log.count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log.items[i], (k_direct ? direct : normal)[i]) << "slice " << i + 1;
}

TEST_F(Channel, ChannelDestroyedByItsOwnRunningThread) {
  SKIP_WHEN_DIRECT();
  struct t_flags {
    bool member_destroyed = false;
    bool came_back = false;
  };
  struct t_member {
    t_flags* flags;
    ~t_member() { flags->member_destroyed = true; }
  };
  class t_self_destroying : public t_channel {
   public:
    explicit t_self_destroying(t_flags* flags) : m_member{flags} {}
    void execute() override {
      // Copied to a local because m_member is gone once the destructor below has run.
      t_flags* flags = m_member.flags;
      yield();
      // Members are destroyed before the base class, so m_member's destructor still runs on this
      // stack. The base destructor then ends the thread and does not come back, so the line after
      // it must stay unreached.
      this->~t_self_destroying();
      flags->came_back = true;
    }

   private:
    t_member m_member;
  };

  t_flags flags;
  // Raw storage keeps the compiler from destroying the object a second time at the end of the
  // scope.
  alignas(t_self_destroying) unsigned char storage[sizeof(t_self_destroying)];
  auto* self = ::new (storage) t_self_destroying(&flags);
  self->start();
  // Fetched now, because the channel can no longer be asked for it after destroying itself. The
  // record outlives the channel until a step removes it.
  l_thread* record = self->thread();
  t_yielder neighbour(3);
  neighbour.start();

  EXPECT_EQ(t_channel::step(), 2);  // self: first slice
  EXPECT_EQ(t_channel::step(), 2);  // neighbour
  EXPECT_EQ(t_channel::step(), 2);  // self: destroys itself
  EXPECT_TRUE(flags.member_destroyed);
  EXPECT_FALSE(flags.came_back);
  EXPECT_EQ(record->state, -1);
  EXPECT_EQ(record->body, nullptr);
  EXPECT_EQ(g_thread_current, nullptr);

  EXPECT_EQ(t_channel::step(), 2);  // neighbour
  // The walk wraps to the front, drops the dead record and resumes neighbour, whose slices came in
  // steps 2, 4 and 5.
  EXPECT_EQ(t_channel::step(), 1);  // removes self, resumes neighbour
  EXPECT_EQ(neighbour.slices, 3);
  EXPECT_EQ(g_thread_list.first->body, &neighbour);
  EXPECT_FALSE(flags.came_back);
}

__attribute__((noinline)) double series(int begin, int end, double acc) {
  for (int i = begin; i < end; ++i) acc += std::sqrt(static_cast<double>(i)) / (1.0 + i * 0.5);
  return acc;
}

TEST_F(Channel, FloatingPointWorkSurvivesSwitches) {
  double results[2] = {};
  char printed[2][32] = {};
  auto worker = [&](int which) {
    // which is captured by value because it is a parameter of the outer lambda and ends when that
    // returns; the arrays belong to the test and are taken by reference.
    return [&, which](t_channel& self) {
      double acc = which;
      // Both acc and wide are live across each yield, so a switch that lost floating-point state
      // would change the result.
      long double wide = 1.0L / (3 + which);
      for (int chunk = 0; chunk < 10; ++chunk) {
        acc = series(chunk * 100 + which, chunk * 100 + 100, acc);
        wide *= 1.0001L;
        self.yield();
      }
      results[which] = acc + static_cast<double>(wide);
      std::snprintf(printed[which], sizeof printed[which], "%.6f", results[which]);  // needs an aligned stack
    };
  };
  auto a = body(worker(0));
  auto b = body(worker(1));
  a.start();
  b.start();
  while (t_channel::step() != 0) {
  }
  for (int which = 0; which < 2; ++which) {
    double acc = which;
    long double wide = 1.0L / (3 + which);
    for (int chunk = 0; chunk < 10; ++chunk) {
      acc = series(chunk * 100 + which, chunk * 100 + 100, acc);
      wide *= 1.0001L;
    }
    // Exact equality is meant: the main context repeats the same operations in the same order
    // without switches, so no rounding difference is allowed for.
    EXPECT_EQ(results[which], acc + static_cast<double>(wide)) << "thread " << which;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.6f", results[which]);
    EXPECT_STREQ(printed[which], expected);
  }
}

// The cast is right only if the void pointer was made from a t_channel pointer. The prober passes
// the address of its t_channel reference for that reason.
void pause_channel(void* channel) { static_cast<t_channel*>(channel)->yield(); }
void pause_step(void*) { t_channel::step(); }

TEST_F(Channel, CalleeSavedRegistersSurviveSwitches) {
  constexpr std::uint32_t capacity = 32;
  const std::uint32_t probed = probe_register_count;
  // probe_registers writes one value for each register it checks, so the count must fit the arrays
  // before any probe runs.
  ASSERT_LE(probed, capacity);
  std::uint64_t seen[2][3][capacity] = {};
  auto prober = [&](int which) {
    return [&, which](t_channel& self) {
      // Rounds are 64 apart and at most 32 registers are probed, so no value repeats. Thread 0
      // starts at 0x1000, 0x1040 and 0x1080, and thread 1 at 0x2000; a stale or swapped register
      // thus differs from the expected one.
      for (int round = 0; round < 3; ++round)
        probe_registers(&pause_channel, &self, 0x1000u * (which + 1) + round * 64, seen[which][round]);
    };
  };
  auto a = body(prober(0));
  auto b = body(prober(1));
  a.start();
  b.start();
  std::uint64_t main_seen[6][capacity] = {};
  // The main context is a party to the switches as well. Six steps cover the three pauses of each
  // thread, so a step that returned with a thread's registers would show here.
  for (int i = 0; i < 6; ++i) probe_registers(&pause_step, nullptr, 0x9000u + i * 64, main_seen[i]);
  while (t_channel::step() != 0) {
  }
  for (int which = 0; which < 2; ++which)
    for (int round = 0; round < 3; ++round)
      for (std::uint32_t r = 0; r < probed; ++r)
        EXPECT_EQ(seen[which][round][r], 0x1000u * (which + 1) + round * 64 + r)
            << "thread " << which << " round " << round << " register " << r;
  for (int i = 0; i < 6; ++i)
    for (std::uint32_t r = 0; r < probed; ++r)
      EXPECT_EQ(main_seen[i][r], 0x9000u + i * 64 + r) << "main, step " << i << " register " << r;
}

TEST_F(Channel, RoundingModeBelongsToEachContext) {
  SKIP_WHEN_DIRECT();
  // fegetround reads the x87 control word on x86-64, FPCR on aarch64;
  // probe_rounding reads the vector unit's register (MXCSR, FPCR).
  const int modes[2] = {FE_TOWARDZERO, FE_UPWARD};
  int library_seen[2][3] = {};
  int vector_seen[2][3] = {};
  double thirds[2] = {};
  auto setter = [&](int which) {
    return [&, which](t_channel& self) {
      // Set once and never put back. Later slices must find it again by themselves, and the main
      // context must not inherit it, not even from a thread that ended with it set.
      fesetround(modes[which]);
      for (int round = 0; round < 3; ++round) {
        self.yield();
        library_seen[which][round] = fegetround();
        vector_seen[which][round] = probe_rounding();
      }
      // volatile makes the division happen at run time; folded by the compiler, it would ignore
      // the thread's rounding mode.
      volatile double one = 1.0, three = 3.0;
      thirds[which] = one / three;
    };
  };
  auto a = body(setter(0));
  auto b = body(setter(1));
  a.start();
  b.start();
  while (t_channel::step() != 0) {
    EXPECT_EQ(fegetround(), FE_TONEAREST);
    EXPECT_EQ(probe_rounding(), FE_TONEAREST);
  }
  for (int which = 0; which < 2; ++which)
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(library_seen[which][round], modes[which]) << "thread " << which << " round " << round;
      EXPECT_EQ(vector_seen[which][round], modes[which]) << "thread " << which << " round " << round;
    }
  if (!on_valgrind()) {  // valgrind keeps the mode bits but computes to nearest
    EXPECT_LT(thirds[0], thirds[1]) << "toward zero and upward round 1/3 apart";
  }
}

TEST_F(Channel, NewThreadTakesItsCreatorsRoundingMode) {
  SKIP_WHEN_DIRECT();
  int seen = -1, vector_seen = -1;
  auto channel = body([&](t_channel&) {
    seen = fegetround();
    vector_seen = probe_rounding();
  });
  fesetround(FE_DOWNWARD);
  channel.start();
  // Restored before the first step, so a thread that sees FE_DOWNWARD can only have it from the
  // moment of start.
  fesetround(FE_TONEAREST);
  t_channel::step();
  EXPECT_EQ(seen, FE_DOWNWARD);
  EXPECT_EQ(vector_seen, FE_DOWNWARD);
  EXPECT_EQ(fegetround(), FE_TONEAREST);
}

// The stack pointer one odd-sized frame further down.
__attribute__((noinline)) std::uintptr_t stack_pointer_below_odd_frame() {
  char frame[40];
  std::memset(frame, 1, sizeof frame);
  escape(frame);
  return probe_stack_pointer();
}

TEST_F(Channel, StackPointerStaysAlignedInsideAThread) {
  // A misaligned sp faults on some hardware only, never under emulation: check it.
  std::uintptr_t seen[2][4] = {};
  // The four probes cover the first entry, a nested frame after a resume, the return from a yield
  // made deep in smash, and a resume after that. The depth passed to smash is which, so the two
  // threads leave different amounts of stack.
  auto prober = [&](int which) {
    return [&, which](t_channel& self) {
      seen[which][0] = probe_stack_pointer();
      self.yield();
      seen[which][1] = stack_pointer_below_odd_frame();
      smash(self, which);
      seen[which][2] = probe_stack_pointer();
      self.yield();
      seen[which][3] = stack_pointer_below_odd_frame();
    };
  };
  auto a = body(prober(0));
  auto b = body(prober(1));
  a.start();
  b.start();
  while (t_channel::step() != 0) {
  }
  const auto low = reinterpret_cast<std::uintptr_t>(g_thread_area);
  for (int which = 0; which < 2; ++which)
    for (int at = 0; at < 4; ++at) {
      EXPECT_EQ(seen[which][at] % 16, 0u) << "thread " << which << " probe " << at;
      // In direct mode the probes run on the main stack, where only the alignment can be checked.
      if (!k_direct) {
        EXPECT_GT(seen[which][at], low) << "thread " << which << " probe " << at;
        EXPECT_LT(seen[which][at], low + sizeof g_thread_area) << "thread " << which << " probe " << at;
      }
    }
}

// Yields with about depth * 512 bytes of stack in use.
__attribute__((noinline)) int descend(t_small& self, int depth) {
  char frame[480];
  std::memset(frame, depth, sizeof frame);
  escape(frame);
  if (depth > 0)
    depth += descend(self, depth - 1);
  else
    self.yield();
  return depth + frame[depth % 480];
}

TEST_F(Channel, SliceLeavingMoreStackThanTheBlockThrowsBeforeSaving) {
  SKIP_WHEN_DIRECT();
  int shallow_slices = 0;
  auto shallow = body<t_small>([&](t_small& self) {
    for (int i = 0; i < 3; ++i) {
      descend(self, 2);
      ++shallow_slices;
    }
  });
  auto deep = body<t_small>([&](t_small& self) {
    self.yield();
    // Depth 16 makes 17 frames of at least 480 bytes, 8160 in all, against a block of 4096. The
    // shallow thread's 3 frames fit.
    descend(self, 16);
  });
  shallow.start();
  deep.start();
  l_thread* record = deep.thread();

  EXPECT_EQ(t_small::step(), 2);
  EXPECT_EQ(t_small::step(), 2);
  // As large as the save block of t_small. It keeps what deep saved at its first yield, to show
  // that the overflow is noticed before a byte of the block is overwritten.
  unsigned char before[4096];
  as_plain_memory(record->save, sizeof before);
  std::memcpy(before, record->save, sizeof before);
  std::uint32_t used_before = record->used;
  EXPECT_EQ(t_small::step(), 2);  // shallow

  bool as_framework = false, as_own = false;
  // The inner handler would catch the exception first if its type derived from the framework's.
  // Reaching the outer one shows that the two types are unrelated.
  try {
    try {
      t_small::step();
    } catch (const n_frame::t_exception&) {
      as_framework = true;
    }
  } catch (const t_small::t_exception& overflow) {
    as_own = true;
    EXPECT_EQ(overflow.thread(), record);
    EXPECT_EQ(overflow.kind(), 9);
  }
  EXPECT_FALSE(as_framework);
  EXPECT_TRUE(as_own);
  as_plain_memory(record->save, sizeof before);
  EXPECT_EQ(std::memcmp(before, record->save, sizeof before), 0);
  EXPECT_EQ(record->used, used_before);
  EXPECT_EQ(record->state, -1);
  EXPECT_EQ(deep.thread(), nullptr);
  EXPECT_EQ(g_thread_current, nullptr);
  // The channel has lost its thread, so this call from the main context must do nothing.
  deep.yield();

  EXPECT_EQ(t_small::step(), 1);  // removes deep, resumes shallow
  EXPECT_EQ(g_thread_list.first->body, &shallow);
  while (t_small::step() != 0) {
  }
  EXPECT_EQ(shallow_slices, 3);
}

// volatile hides the value from the optimiser, which then cannot reason about where the recursion
// ends. Getting there would take 2^30 frames of at least 256 bytes, or 256 GiB, so the stack runs
// out first.
volatile int g_bottom = 1 << 30;

__attribute__((noinline)) int bottomless(int n) {
  char frame[256];
  // Writing each frame touches the stack on the way down, so the descent runs into the guard page.
  std::memset(frame, n, sizeof frame);
  escape(frame);
  if (n == g_bottom) return 0;
  return bottomless(n + 1) + frame[n % 256];
}

using ChannelDeathTest = Channel;

// googletest runs suites whose names end in DeathTest before the others.
TEST_F(ChannelDeathTest, ThreadOutgrowingTheAreaFaultsAtTheGuardPage) {
  SKIP_WHEN_DIRECT();
  if (on_wine()) GTEST_SKIP() << "under Wine a fault with no stack left to handle it does not end the process";
  // The threadsafe style re-executes the test program, which a user-mode
  // emulator without binfmt_misc cannot start; the fast style only forks.
  GTEST_FLAG_SET(death_test_style, YQTB_TEST_EMULATED ? "fast" : "threadsafe");
  auto runaway = body([](t_channel&) { bottomless(0); });
  runaway.start();
#ifdef _WIN32
  EXPECT_EXIT(t_channel::step(), [](int status) { return status != 0; }, "");
#else
  // The step runs in a child process, which takes the fault. In the parent, runaway never gets a
  // slice, and TearDown removes its record after the channel is destroyed.
  EXPECT_EXIT(t_channel::step(), ::testing::KilledBySignal(SIGSEGV), "");
#endif
}

#ifdef _WIN32
// The stack grows down, so base is its high end and limit its low end.
struct t_tib_stack {
  void* base;
  void* limit;
  void* chain;
};

// The TIB's own address is its field at gs:0x30 (read directly: g++ 12 takes
// the header's gs read for an access to an empty array and warns).
t_tib_stack tib_stack() {
  const NT_TIB* tib;
  __asm__ volatile("movq %%gs:0x30, %0" : "=r"(tib));
  return {tib->StackBase, tib->StackLimit, tib->ExceptionList};
}

// The system finds a context's frames between the TIB's stack limits and
// walks its exception chain: each context has its own.
TEST_F(Channel, EachContextHasItsOwnStackLimitsAndExceptionChain) {
  SKIP_WHEN_DIRECT();
  const t_tib_stack main_stack = tib_stack();
  t_tib_stack seen[2][2] = {};
  auto prober = [&](int which) {
    return [&, which](t_channel& self) {
      for (int round = 0; round < 2; ++round) {
        // Round 0 reads the limits on first entry and round 1 after a resume, so both ways into a
        // thread are checked.
        seen[which][round] = tib_stack();
        self.yield();
      }
    };
  };
  auto a = body(prober(0));
  auto b = body(prober(1));
  a.start();
  b.start();
  while (t_channel::step() != 0) {
    t_tib_stack now = tib_stack();
    EXPECT_EQ(now.base, main_stack.base);
    EXPECT_EQ(now.limit, main_stack.limit);
    EXPECT_EQ(now.chain, main_stack.chain);
  }
  for (int which = 0; which < 2; ++which)
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(testing::Message() << "thread " << which << " round " << round);
      // All threads run in the one shared area, so both must report the same bounds, with the base
      // just past its last byte.
      EXPECT_EQ(seen[which][round].base, static_cast<void*>(g_thread_area + sizeof g_thread_area));
      EXPECT_EQ(seen[which][round].limit, static_cast<void*>(g_thread_area));
      EXPECT_EQ(seen[which][round].chain, reinterpret_cast<void*>(~std::uintptr_t{0})) << "an empty chain";
    }
}

// What the death test shows on Windows, asked of the system instead.
TEST_F(Channel, GuardPageBelowTheAreaIsInaccessibleOnceAThreadStarted) {
  SKIP_WHEN_DIRECT();
  t_yielder channel(0);
  // No step is needed: start alone must have protected the page.
  channel.start();
  MEMORY_BASIC_INFORMATION guard = {};
  ASSERT_EQ(VirtualQuery(g_thread_guard, &guard, sizeof guard), sizeof guard);
  EXPECT_EQ(guard.BaseAddress, static_cast<void*>(g_thread_guard));
  EXPECT_EQ(guard.Protect, static_cast<DWORD>(PAGE_NOACCESS));
  // The region runs on over neighbouring pages with the same attributes, so it may be larger than
  // the guard but not smaller.
  EXPECT_GE(guard.RegionSize, static_cast<SIZE_T>(YQTB_THREAD_GUARD_SIZE));
  MEMORY_BASIC_INFORMATION area = {};
  ASSERT_EQ(VirtualQuery(g_thread_area, &area, sizeof area), sizeof area);
  // Says that no protection bit outside these two is set. Copy-on-write is accepted because
  // writable data pages of a program image can report it until they are first written.
  EXPECT_EQ(area.Protect & (PAGE_READWRITE | PAGE_WRITECOPY), area.Protect) << std::hex << area.Protect;
  EXPECT_NE(area.Protect, static_cast<DWORD>(PAGE_NOACCESS));
}
#endif

void fail_map_insert() {
  n_frame::t_map<unsigned, QTBstrBuffer<256>> map;
  QTBstrBuffer<256> key;
  key.assign("key");
  unsigned* slot = nullptr;
  // Armed only after the key is filled, so that the failure falls on an allocation of the insert
  // and not on one made while setting up.
  t_allocator::fail_nth(1);
  map.insert(key, slot);  // the failure is dropped unhandled
}

void fail_array_resize() {
  n_frame::t_array<char> array;
  t_allocator::fail_nth(1);
  array.resize(16);
}

void throw_other() { throw 42; }

TEST_F(Channel, EscapingExceptionEndsTheThreadAndReachesTheChannel) {
  struct t_case {
    const char* name;
    void (*fail)();
    int kind;
  };
  const t_case cases[] = {
      {"map status", &fail_map_insert, 5},
      {"array status", &fail_array_resize, 1},
      {"foreign exception", &throw_other, 0},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Its destructor runs only if the thread's stack is really unwound, which the count of 1 below
    // confirms.
    struct t_witness {
      int* destroyed;
      ~t_witness() { ++*destroyed; }
    };
    int destroyed = 0;
    bool past = false;
    auto channel = body([&](t_channel& self) {
      t_witness witness{&destroyed};
      // Puts the failure into a later slice where yields switch, so the exception has to unwind a
      // stack that was saved and restored.
      self.yield();
      c.fail();
      past = true;
    });
    channel.start();
    EXPECT_EQ(t_channel::step(), 1);
    if (!k_direct) {
      // The step returns normally: the exception is handed to escaped and does not leave through
      // step.
      EXPECT_EQ(t_channel::step(), 1);
    }
    t_allocator::fail_nth(0);
    EXPECT_FALSE(past);
    EXPECT_EQ(destroyed, 1) << "the thread's frames are unwound up to its entry";
    EXPECT_EQ(channel.escapes, 1);
    EXPECT_EQ(channel.escaped_kind, c.kind);
    EXPECT_EQ(channel.thread(), nullptr);
    EXPECT_EQ(g_thread_list.first->state, -1);
    EXPECT_EQ(t_channel::step(), 0);
  }
}

TEST_F(Channel, StartWithoutMemoryLeavesTheChannelWithoutAThread) {
  // start allocates the record first and the save block second. When the second fails, the record
  // must not stay behind in the list, which the count of 0 checks.
  for (unsigned nth : {1u, 2u}) {
    SCOPED_TRACE(nth == 1 ? "no record" : "no save block");
    t_yielder channel(0);
    t_allocator::fail_nth(nth);
    channel.start();
    t_allocator::fail_nth(0);
    EXPECT_EQ(channel.thread(), nullptr);
    EXPECT_EQ(g_thread_count, 0);
    EXPECT_EQ(t_channel::step(), 0);
    expect_list_sound();

    // A failed start leaves the channel as it was, so the same object can be started again.
    channel.start();  // memory is back
    EXPECT_EQ(t_channel::step(), 1);
    EXPECT_EQ(channel.slices, 1);
    EXPECT_EQ(t_channel::step(), 0);
  }
}

TEST_F(Channel, HeldThreadIsPassedOver) {
  t_yielder held(0), other(5);
  held.start();
  other.start();
  // State 1 holds a thread: it still counts in the result of step, but gets no slice until the
  // state is 0 again.
  held.thread()->state = 1;
  EXPECT_EQ(t_channel::step(), 2);
  EXPECT_EQ(held.slices, 0);
  EXPECT_EQ(g_thread_cursor, other.thread());
  EXPECT_EQ(t_channel::step(), 2);
  EXPECT_EQ(t_channel::step(), 2);
  EXPECT_EQ(held.slices, 0);
  held.thread()->state = 0;
  // Two steps are one full round of a two-thread list, so held gets its turn wherever the cursor
  // stands.
  t_channel::step();
  t_channel::step();
  EXPECT_EQ(held.slices, 1);
}

TEST_F(Channel, StartTwiceKeepsTheOneThread) {
  t_yielder channel(0);
  channel.start();
  l_thread* record = channel.thread();
  channel.start();
  EXPECT_EQ(channel.thread(), record);
  EXPECT_EQ(g_thread_count, 1);
}

TEST_F(Channel, BacktraceEndsAtTheThreadEntry) {
  SKIP_WHEN_DIRECT();
  void* frames[64] = {};
  int depth = 0;
  auto channel = body([&](t_channel& self) {
    // Makes the second slice take the backtrace, so the walk crosses a stack that was restored
    // from its save block.
    self.yield();
    depth = capture_frames(frames, 64);
  });
  channel.start();
  t_channel::step();
  t_channel::step();
  ASSERT_GT(depth, 1);
  // A full buffer would mean the walk was cut off; a smaller depth shows that it ended by itself.
  ASSERT_LT(depth, 64);
  auto last = reinterpret_cast<std::uintptr_t>(frames[depth - 1]);
  auto start = reinterpret_cast<std::uintptr_t>(&g_thread_start);
  // A return address lies behind its call, so it is strictly greater than the function's start,
  // and the call must sit within the first 16 bytes.
  EXPECT_GT(last, start);
  EXPECT_LT(last, start + 16) << "the outermost frame is the return into g_thread_start";
}

// Typical framework work: strings, a map of buffers, a few nested calls.
__attribute__((noinline)) unsigned nested_work(t_channel& self, int depth) {
  n_character::t_string text;
  for (int i = 0; i < 40; ++i) text.append("0123456789abcdef");
  // The string is still alive during the inner call, so each level keeps its frame. Depth 4 gives
  // 5 levels of 40 * 16 = 640 characters, the 3200 checked by the test. Only the innermost level
  // goes on to the map.
  if (depth > 0) return text.length() + nested_work(self, depth - 1);
  n_frame::t_map<unsigned, QTBstrBuffer<256>> map;
  QTBstrBuffer<256> key;
  char name[16];
  for (unsigned i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "key%u", i);
    key.assign(name);
    unsigned* slot = nullptr;
    // Marked as handled because a failed status that is dropped raises an exception, as
    // fail_map_insert relies on. The null check on slot covers the failure instead.
    map.insert(key, slot).mark_handled();
    if (slot) *slot = i;
    // Yields at 0, 50, 100 and 150, with the outer levels' frames and the half-filled map on the
    // stack.
    if (i % 50 == 0) self.yield();
  }
  return text.length();
}

TEST_F(Channel, FrameworkWorkStaysWellInsideTheArea) {
  SKIP_WHEN_DIRECT();
  as_plain_memory(g_thread_area, sizeof g_thread_area);
  // Paints the area before the thread first runs, so the bytes that no slice reached can be told
  // apart afterwards.
  std::memset(g_thread_area, 0xA5, sizeof g_thread_area);
  unsigned length = 0;
  auto channel = body([&](t_channel& self) { length = nested_work(self, 4); });
  channel.start();
  while (t_channel::step() != 0) {
  }
  EXPECT_EQ(length, 5u * 640u);
  // Counts the painted bytes up from the low end. The stack grows down from the high end, so what
  // remains above them is the deepest extent that was used.
  std::uint32_t low = 0;
  as_plain_memory(g_thread_area, sizeof g_thread_area);
  while (low < sizeof g_thread_area && g_thread_area[low] == 0xA5) ++low;
  std::uint32_t high_water = sizeof g_thread_area - low;
  RecordProperty("stack_high_water", static_cast<int>(high_water));
  std::printf("stack high-water mark of framework work: %u bytes\n", high_water);
  EXPECT_LT(high_water, 16384u);
}

}  // namespace
