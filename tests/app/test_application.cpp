// The dialog logic driven through the memory window by its messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/application.h"
#include "app/memory_window.h"
#include "support/temp_folder.h"
#include "task/channel.h"

namespace {

using n_app::t_memory_dialog;
using n_app::t_memory_drop;

const char* const k_template = "<!--yqtb_page_text--><!--yqtb_menu--><!--yqtb_chapter_menu-->";

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"template_page.html", "template_menu.html", "template_chapter.html", "template_top.html"})
      write(name, k_template);
  }
  void write(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }

  // Runs the dialog; script plays the user's part while it is open.
  void run(std::function<void(t_memory_dialog&)> script) {
    m_script = std::move(script);
    n_app::set_memory_script(
        [](t_memory_dialog& dialog, void* context) { (*static_cast<std::function<void(t_memory_dialog&)>*>(context))(dialog); },
        &m_script);
    QTBapplication* app = new QTBapplication();
    n_app::set_memory_script(nullptr, nullptr);
    delete app;
    n_process::t_compile_channel::step();  // the deleted compiler's thread goes
  }

  static std::string console(t_memory_dialog& d) { return d.window().control_text(n_app::k_control_console); }
  static std::string text(t_memory_dialog& d, int control) { return d.window().control_text(control); }

  // Ticks until the compile has ended.
  static void finish(t_memory_dialog& d) {
    for (int i = 0; i < 100000 && g_application->compiling(); ++i) d.tick();
    ASSERT_FALSE(g_application->compiling());
  }

  static void drop(t_memory_dialog& d, std::initializer_list<std::string> paths) {
    t_memory_drop files;
    for (auto& p : paths) files.add(p.c_str());
    d.drop(files);
    EXPECT_TRUE(files.released());
  }

  t_temp_folder folder{"yqtb-dialog"};
  const std::string dir = folder.path();
  std::function<void(t_memory_dialog&)> m_script;
};

TEST_F(Dialog, InitialiseSetsTheButtonsAndTheTimer) {
  run([&](t_memory_dialog& d) {
    EXPECT_EQ(text(d, 1), "使用不可");
    EXPECT_EQ(text(d, 2), "閉じる");
    EXPECT_EQ(d.window().timer_interval(123), 50u);
    d.command(2);
    EXPECT_TRUE(d.window().ended());
    EXPECT_EQ(d.window().result(), 0);
  });
}

TEST_F(Dialog, RecompileBeforeAnyDropOnlyShowsItsMessage) {
  run([&](t_memory_dialog& d) {
    d.command(1);
    EXPECT_EQ(console(d), "一度コンパイルしないとそのボタンは使えません\r\n");
    d.command(1);
    EXPECT_EQ(console(d), "一度コンパイルしないとそのボタンは使えません\r\n一度コンパイルしないとそのボタンは使えません\r\n");
  });
}

TEST_F(Dialog, TwoFilesDroppedEmptyTheConsoleAndStartNothing) {
  run([&](t_memory_dialog& d) {
    d.command(1);
    drop(d, {dir + "/a.yqtb", dir + "/b.yqtb"});
    EXPECT_EQ(console(d), "ファイルは1つだけドロップして下さい\r\n");
    EXPECT_EQ(text(d, 1), "使用不可");
    EXPECT_EQ(text(d, 2), "閉じる");
    EXPECT_FALSE(g_application->compiling());
  });
}

TEST_F(Dialog, AnUnopenableFileCanBeFixedAndRecompiled) {
  run([&](t_memory_dialog& d) {
    drop(d, {dir + "/book.yqtb"});
    EXPECT_EQ(console(d), "ファイル:(" + dir + "/book.yqtb)のオープンに失敗しました\r\n");
    EXPECT_EQ(text(d, 1), "使用不可");
    write("book.yqtb", "text\n");
    d.command(1);
    EXPECT_TRUE(g_application->compiling());
    EXPECT_EQ(text(d, 2), "停止");
    finish(d);
    std::string expected = "YQTBファイル:(" + dir + "/book.yqtb)\r\n== コンパイルを開始します ==\r\n";
    EXPECT_EQ(console(d).substr(0, expected.size()), expected);
    std::string tail = "== コンパイルを終了します ==\r\n";
    EXPECT_EQ(console(d).substr(console(d).size() - tail.size()), tail);
    EXPECT_EQ(text(d, 1), "再コンパイル");
    EXPECT_EQ(text(d, 2), "閉じる");
  });
}

TEST_F(Dialog, StopShowsTheCancelAfterTheButtonsChangeAndNoVerdictFollows) {
  if (YQTB_DIRECT_THREADS) GTEST_SKIP() << "a compile runs to its end within one step";
  write("book.yqtb", "a\n\nb\n\nc\n");
  run([&](t_memory_dialog& d) {
    drop(d, {dir + "/book.yqtb"});
    d.tick(3);
    EXPECT_EQ(d.close(), 1);  // the close box does nothing while compiling
    EXPECT_FALSE(d.window().ended());
    d.command(2);  // Escape and Enter arrive as this command
    EXPECT_FALSE(g_application->compiling());
    EXPECT_EQ(text(d, 1), "再コンパイル");
    EXPECT_EQ(text(d, 2), "閉じる");
    std::string cancel = "== コンパイルをユーザキャンセルしました ==\r\n";
    std::string before = console(d);
    EXPECT_EQ(before.substr(before.size() - cancel.size()), cancel);
    d.tick(50);
    EXPECT_EQ(console(d), before);
    EXPECT_EQ(g_thread_count, 1);  // the stopped thread stays listed
    // A recompile replaces the compiler: its dead thread goes at the first
    // tick, which also runs the new one.
    d.command(1);
    EXPECT_EQ(g_thread_count, 2);
    d.tick();
    EXPECT_EQ(g_thread_count, 1);
    finish(d);
    EXPECT_EQ(d.close(), 0);
    EXPECT_TRUE(d.window().ended());
  });
}

TEST_F(Dialog, VerdictsFollowTheStatus) {
  struct l_case {
    const char* document;
    const char* verdict;
  } cases[] = {
      {"text\n$unknown\n", "== コンパイルを終了します ==\r\n"},
      {"text\n$unknown\n:\n", "== 続行不可能なエラーによりコンパイルを中止します ==\r\n"},
  };
  for (auto& c : cases) {
    write("book.yqtb", c.document);
    run([&](t_memory_dialog& d) {
      drop(d, {dir + "/book.yqtb"});
      finish(d);
      std::string all = console(d), verdict = c.verdict;
      EXPECT_EQ(all.substr(all.size() - verdict.size()), verdict) << c.document;
    });
  }
}

TEST_F(Dialog, ADropWhileCompilingChangesNothing) {
  if (YQTB_DIRECT_THREADS) GTEST_SKIP() << "a compile runs to its end within one step";
  write("book.yqtb", "a\n\nb\n");
  run([&](t_memory_dialog& d) {
    drop(d, {dir + "/book.yqtb"});
    d.tick(2);
    std::string before = console(d);
    drop(d, {dir + "/other.yqtb"});
    drop(d, {dir + "/x", dir + "/y"});
    EXPECT_EQ(console(d), before);
    EXPECT_TRUE(g_application->compiling());
    finish(d);
  });
}

TEST_F(Dialog, DestroyKillsTheTimer) {
  run([&](t_memory_dialog& d) {
    d.command(2);
    EXPECT_TRUE(d.destroyed());
    EXPECT_FALSE(d.window().timer_running(123));
  });
}

}  // namespace
