// Tests of the memory window and its modal loop.
#include "support/memory_window.h"

#include <gtest/gtest.h>

namespace {

using n_app::n_dialog::t_memory_dialog;
using n_app::n_dialog::t_memory_drop;
using n_app::n_dialog::t_memory_window;
using n_app::n_dialog::t_window;

// A dialog that records its messages and answers as the recorder says.
struct t_recorder {
  // Messages beyond the 64th are still answered but no longer recorded, so count never exceeds the
  // arrays.
  static constexpr int k_limit = 64;
  std::uint32_t messages[k_limit];
  std::uintptr_t firsts[k_limit];
  int count = 0;
  // Zero lets close() go on to send command 2; any other answer leaves the dialog open.
  std::intptr_t close_answer = 0;
  bool end_on_command_2 = true;
  bool end_on_init = false;
  // Holds the first four paths, each cut to 63 bytes and a terminator, while dropped_count keeps
  // the full number.
  char dropped[4][64] = {};
  std::uint32_t dropped_count = 0;

  int seen(std::uint32_t message) const {
    int n = 0;
    for (int i = 0; i < count; ++i) n += messages[i] == message;
    return n;
  }
};

// The procedure has no context parameter, so it finds the recorder through this pointer, which
// must be set before a dialog sends its first message.
t_recorder* g_recorder = nullptr;

std::intptr_t recording_procedure(t_window* window, std::uint32_t message, std::uintptr_t first,
                                  std::intptr_t second) {
  t_recorder& r = *g_recorder;
  if (r.count < t_recorder::k_limit) {
    r.messages[r.count] = message;
    r.firsts[r.count] = first;
    ++r.count;
  }
  switch (message) {
    case n_app::n_dialog::message_init:
      window->start_timer(123, 50);
      // The timer is already running here, so even a dialog ended during init has a timer for the
      // destroy message to kill.
      if (r.end_on_init) window->end_dialog(7);
      return 1;
    case n_app::n_dialog::message_command:
      if (first == 2 && r.end_on_command_2) window->end_dialog(0);
      return 1;
    case n_app::n_dialog::message_close:
      return r.close_answer;
    case n_app::n_dialog::message_drop: {
      // The second parameter carries the address of the drop object.
      auto* drop = reinterpret_cast<n_app::n_dialog::t_drop*>(second);
      r.dropped_count = drop->count();
      for (std::uint32_t i = 0; i < r.dropped_count && i < 4; ++i) drop->path(i, r.dropped[i], 64);
      // Release comes after the last path() call, because a released drop yields no paths and
      // counts the attempt as a misuse.
      drop->release();
      return 1;
    }
    case n_app::n_dialog::message_destroy:
      window->kill_timer(123);
      return 1;
    default:
      return 0;
  }
}

class MemoryDialog : public testing::Test {
 protected:
  void SetUp() override { g_recorder = &recorder; }
  void TearDown() override {
    g_recorder = nullptr;
    // The script is global and its context points at a plan local to one test, so it must not
    // outlive that test.
    n_app::n_dialog::set_memory_script(nullptr, nullptr);
  }
  t_recorder recorder;
};

TEST_F(MemoryDialog, EndingDestroysTheWindowAfterTheMessageAndRefusesLaterOnes) {
  t_memory_dialog dialog(recording_procedure);
  dialog.init();
  EXPECT_TRUE(dialog.window().timer_running(123));
  EXPECT_EQ(dialog.window().timer_interval(123), 50u);
  dialog.command(1);
  EXPECT_FALSE(dialog.destroyed());
  dialog.command(2);
  EXPECT_TRUE(dialog.destroyed());
  EXPECT_EQ(dialog.result(), 0);
  // Once destroyed, the window refuses the command: it answers 0, reaches no procedure and adds
  // one to refused(). The tick after it finds no timer and is not counted as refused.
  EXPECT_EQ(dialog.command(2), 0);
  EXPECT_EQ(dialog.tick(3), 0u);
  EXPECT_EQ(dialog.refused(), 1u);
  const std::uint32_t expected[] = {n_app::n_dialog::message_init, n_app::n_dialog::message_command, n_app::n_dialog::message_command,
                                    n_app::n_dialog::message_destroy};
  // Asserted before the loop, so that entries never written are not compared.
  ASSERT_EQ(recorder.count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(recorder.messages[i], expected[i]) << i;
  EXPECT_FALSE(dialog.window().timer_running(123));
}

TEST_F(MemoryDialog, CommandCarriesNotificationInTheHighHalf) {
  t_memory_dialog dialog(recording_procedure);
  recorder.end_on_command_2 = false;
  dialog.command(1001, 0x300);
  ASSERT_EQ(recorder.count, 1);
  // The notification is shifted above the 16-bit control id: 0x300 and 1001 (0x3E9) give
  // 0x030003E9.
  EXPECT_EQ(recorder.firsts[0], (0x300u << 16) | 1001u);
}

TEST_F(MemoryDialog, CloseBecomesControl2OnlyWhenTheDialogAnswersZero) {
  {
    t_memory_dialog dialog(recording_procedure);
    recorder.close_answer = 1;
    dialog.close();
    EXPECT_EQ(recorder.seen(n_app::n_dialog::message_command), 0);
    EXPECT_FALSE(dialog.destroyed());
  }
  // Drops whatever the first dialog recorded up to its destruction, so the counts below belong to
  // the second one.
  recorder.count = 0;
  t_memory_dialog dialog(recording_procedure);
  recorder.close_answer = 0;
  dialog.close();
  EXPECT_EQ(recorder.seen(n_app::n_dialog::message_command), 1);
  EXPECT_TRUE(dialog.destroyed());
}

TEST_F(MemoryDialog, TicksReachOnlyRunningTimers) {
  t_memory_dialog dialog(recording_procedure);
  dialog.init();
  dialog.window().start_timer(9, 10);
  // Two running timers over two ticks make 4 messages. With 123 killed one more tick makes 1, and
  // with both killed five ticks make none, hence the total of 5 at the end.
  EXPECT_EQ(dialog.tick(2), 4u);
  dialog.window().kill_timer(123);
  EXPECT_EQ(dialog.tick(1), 1u);
  EXPECT_EQ(recorder.firsts[recorder.count - 1], 9u);
  dialog.window().kill_timer(9);
  EXPECT_EQ(dialog.tick(5), 0u);
  EXPECT_EQ(recorder.seen(n_app::n_dialog::message_timer), 5);
}

TEST_F(MemoryDialog, DropIsReadThenReleasedOnce) {
  t_memory_dialog dialog(recording_procedure);
  t_memory_drop drop;
  ASSERT_FALSE(drop.add_failed("C:\\\x96\x7b.txt"));  // 本
  ASSERT_FALSE(drop.add_failed("/tmp/b"));
  // The false argument marks the item as something other than a file, so is_file(2) is false;
  // is_file(3) is false because that index is past the end.
  ASSERT_FALSE(drop.add_failed("http://example.com/c", false));
  EXPECT_TRUE(drop.is_file(0));
  EXPECT_FALSE(drop.is_file(2));
  EXPECT_FALSE(drop.is_file(3));
  dialog.drop(drop);
  EXPECT_EQ(recorder.dropped_count, 3u);
  EXPECT_STREQ(recorder.dropped[0], "C:\\\x96\x7b.txt");
  EXPECT_STREQ(recorder.dropped[1], "/tmp/b");
  EXPECT_STREQ(recorder.dropped[2], "http://example.com/c");
  EXPECT_TRUE(drop.released());
  EXPECT_EQ(drop.misuses(), 0u);
  // Starts non-empty and is read after the release: path() returns 0 and the misuse count goes
  // from 0 to 1.
  char buffer[8] = "x";
  EXPECT_EQ(drop.path(0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(drop.misuses(), 1u);
}

TEST(MemoryDrop, PathIsCutToCapacityAndUnknownIndexIsEmpty) {
  t_memory_drop drop;
  drop.add_failed("abcdef");
  char buffer[4] = "xyz";
  // Six characters into a capacity of 4 leave room for three and the terminator, and the returned
  // length is that of the cut text.
  EXPECT_EQ(drop.path(0, buffer, 4), 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(drop.path(1, buffer, 4), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(drop.count(), 1u);
}

struct t_script_plan {
  bool end;
  int runs = 0;
  bool timer_seen = false;
};

// Runs inside the modal loop. Two ticks of the one timer give two timer messages, then command 2
// makes the procedure end the dialog, unless the plan leaves it open.
void scripted(t_memory_dialog& dialog, void* context) {
  auto* plan = static_cast<t_script_plan*>(context);
  ++plan->runs;
  plan->timer_seen = dialog.window().timer_running(123);
  dialog.tick(2);
  if (plan->end) dialog.command(2);
}

TEST_F(MemoryDialog, ModalRunPlaysTheScriptBetweenInitAndDestroy) {
  t_script_plan plan{true};
  n_app::n_dialog::set_memory_script(scripted, &plan);
  EXPECT_EQ(n_app::n_dialog::run_modal_dialog(recording_procedure), 0);
  EXPECT_EQ(plan.runs, 1);
  EXPECT_TRUE(plan.timer_seen);
  const std::uint32_t expected[] = {n_app::n_dialog::message_init, n_app::n_dialog::message_timer, n_app::n_dialog::message_timer,
                                    n_app::n_dialog::message_command, n_app::n_dialog::message_destroy};
  ASSERT_EQ(recorder.count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(recorder.messages[i], expected[i]) << i;
}

TEST_F(MemoryDialog, ModalRunLeftOpenIsAbandonedWithMinusOne) {
  t_script_plan plan{false};
  n_app::n_dialog::set_memory_script(scripted, &plan);
  // The script returns without ending the dialog, so the run gives up with -1 but still sends
  // destroy once.
  EXPECT_EQ(n_app::n_dialog::run_modal_dialog(recording_procedure), -1);
  EXPECT_EQ(recorder.seen(n_app::n_dialog::message_destroy), 1);
}

TEST_F(MemoryDialog, ModalRunEndedDuringInitSkipsTheScript) {
  t_script_plan plan{true};
  recorder.end_on_init = true;
  n_app::n_dialog::set_memory_script(scripted, &plan);
  // The result given during init is returned as it is; only init and destroy are recorded, since
  // the script is never entered.
  EXPECT_EQ(n_app::n_dialog::run_modal_dialog(recording_procedure), 7);
  EXPECT_EQ(plan.runs, 0);
  ASSERT_EQ(recorder.count, 2);
  EXPECT_EQ(recorder.messages[1], n_app::n_dialog::message_destroy);
}

TEST(MemoryWindow, ControlsStartWithTheTemplateTextsAndTakeNewOnes) {
  t_memory_window window;
  EXPECT_STREQ(window.control_text(1), "\x8d\xc4\x83\x52\x83\x93\x83\x70\x83\x43\x83\x8b");  // 再コンパイル
  EXPECT_STREQ(window.control_text(2), "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b");          // キャンセル
  EXPECT_STREQ(window.control_text(-1), "\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57");         // メッセージ
  window.set_text(2, "\x95\xc2\x82\xb6\x82\xe9");  // 閉じる
  EXPECT_STREQ(window.control_text(2), "\x95\xc2\x82\xb6\x82\xe9");
  window.set_text(1001, "a\r\nb");
  EXPECT_STREQ(window.control_text(1001), "a\r\nb");
  EXPECT_EQ(window.console_line_count(), 2);
  // An unknown control id is ignored when set and reads back as null.
  window.set_text(77, "x");
  EXPECT_EQ(window.control_text(77), nullptr);
}

TEST(MemoryWindow, ScrollRecordsTheCaretLine) {
  t_memory_window window;
  EXPECT_EQ(window.scrolled_line(), -1);
  window.set_console_text("a\r\nb\r\n");
  EXPECT_EQ(window.console_writes(), 1u);
  window.console_select(window.console_line_start(2), window.console_line_start(2));
  window.console_scroll_caret();
  EXPECT_EQ(window.scrolled_line(), 2);
}

TEST(MemoryWindow, TheClockIsMonotonicUntilSetThenMovesBySteps) {
  t_memory_window window;
  std::uint64_t first = window.clock_microseconds();
  EXPECT_GE(window.clock_microseconds(), first);
  // A read returns the current value and then adds the step: 100, then 130. A step of 0 holds the
  // clock still, and setting may move it backwards.
  window.set_clock(100, 30);
  EXPECT_EQ(window.clock_microseconds(), 100u);
  EXPECT_EQ(window.clock_microseconds(), 130u);
  window.set_clock(5, 0);
  EXPECT_EQ(window.clock_microseconds(), 5u);
  EXPECT_EQ(window.clock_microseconds(), 5u);
}

TEST(MemoryWindow, EndDialogKeepsTheFirstResult) {
  t_memory_window window;
  window.end_dialog(3);
  // The second call is counted but does not replace the result 3.
  window.end_dialog(4);
  EXPECT_TRUE(window.ended());
  EXPECT_EQ(window.result(), 3);
  EXPECT_EQ(window.end_calls(), 2u);
}

}  // namespace
