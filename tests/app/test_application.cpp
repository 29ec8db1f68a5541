// The dialog logic driven through the memory window by its messages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/dialog/application.h"
#include "support/memory_window.h"
#include "files/book_folder.h"
#include "files/codepage.h"
#include "frame/allocator.h"
#include "support/language.h"
#include "support/launcher.h"
#include "support/temp_folder.h"
#include "task/channel.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using n_app::n_dialog::t_memory_dialog;
using n_app::n_dialog::t_memory_drop;

const char* const k_template = "<!--yqtb_page_text--><!--yqtb_menu--><!--yqtb_chapter_menu-->";

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"template_page.html", "template_menu.html", "template_chapter.html", "template_top.html"})
      write(name, k_template);
  }
  void write(const std::string& name, const std::string& bytes) { folder.write(name, bytes); }

  // Runs the dialog, given the command line's documents; script plays the
  // user's part while it is open.
  void run(std::function<void(t_memory_dialog&)> script, n_app::n_dialog::t_drop* documents = nullptr) {
    m_script = std::move(script);
    n_app::n_dialog::set_memory_script(
        [](t_memory_dialog& dialog, void* context) { (*static_cast<std::function<void(t_memory_dialog&)>*>(context))(dialog); },
        &m_script);
    QTBapplication* app = new QTBapplication(documents);
    n_app::n_dialog::set_memory_script(nullptr, nullptr);
    delete app;
    n_process::t_compile_channel::step();  // the deleted compiler's thread goes
  }

  static std::string console(t_memory_dialog& d) { return d.window().control_text(n_app::n_dialog::k_control_console); }
  static std::string text(t_memory_dialog& d, int control) { return d.window().control_text(control); }
  static std::uint32_t interval(t_memory_dialog& d) { return d.window().timer_interval(QTBapplication::k_timer); }

  // The console's current line: the text after its last CR LF.
  static std::string current_line(t_memory_dialog& d) {
    std::string all = console(d);
    std::size_t end = all.rfind("\r\n");
    return end == std::string::npos ? all : all.substr(end + 2);
  }
  static int finished_lines(t_memory_dialog& d) {
    std::string all = console(d);
    int lines = 0;
    for (std::size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2)) ++lines;
    return lines;
  }

  // Every reading of the window's clock moves it on by a whole tick's budget:
  // each tick runs one slice.
  static void one_slice_per_tick(t_memory_dialog& d) { d.window().set_clock(0, QTBapplication::k_tick_budget); }

  // The console as yqtbc prints it: UTF-8, LF line ends.
  static std::string as_transcript(const std::string& cp932) {
    n_character::t_string shown;
    EXPECT_FALSE(n_files::to_display_utf8_failed(shown, cp932.c_str()));
    std::string text = shown.text();
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
  }

#ifdef _WIN32
  // yqtbc.exe, found from this program's own place in the build.
  static std::string yqtbc_program() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    return (std::filesystem::path(own).parent_path() / YQTBC_FROM_TESTS).lexically_normal().string();
  }
#endif

  // yqtbc's standard output for the document at path, but the site's
  // address that ends a compile that wrote the site: the dialog shows none.
  static std::string yqtbc_transcript(const std::string& path) {
#ifdef _WIN32
    // cmd.exe takes the outer pair of quotes off.
    std::string command = "\"\"" + yqtbc_program() + "\" \"" + path + "\" 2>&1\"";
    std::FILE* pipe = popen(command.c_str(), "rb");  // the bytes as they come, LF and all
#else
    std::string command;
    for (const std::string& word : target_command({YQTBC, path})) command += "'" + word + "' ";
    command += "2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
#endif
    EXPECT_NE(pipe, nullptr);
    std::string out;
    char block[4096];
    for (std::size_t n; pipe && (n = std::fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, n);
    if (pipe) pclose(pipe);
    std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    if (last != std::string::npos && out.compare(last + 1, 7, "file://") == 0) out.erase(last + 1);
    return out;
  }

  // Ticks until the compile has ended.
  static void finish(t_memory_dialog& d) {
    for (int i = 0; i < 100000 && g_application->compiling(); ++i) d.tick();
    ASSERT_FALSE(g_application->compiling());
  }

  static void drop(t_memory_dialog& d, std::initializer_list<std::string> paths) {
    t_memory_drop files;
    for (auto& p : paths) files.add_failed(p.c_str());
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
    EXPECT_EQ(text(d, 1002), "開く…");
    EXPECT_EQ(text(d, 1003), "サイトを開く");
    EXPECT_TRUE(d.window().enabled(1002));
    EXPECT_FALSE(d.window().enabled(1003));  // no site yet
    EXPECT_EQ(console(d), "");
    EXPECT_EQ(d.window().timer_interval(123), 50u);
    d.command(2);
    EXPECT_TRUE(d.window().ended());
    EXPECT_EQ(d.window().result(), 0);
  });
}

// In English the dialog's buttons, its own lines and the compile's lines are
// English, with the same structure.
TEST_F(Dialog, InEnglishTheButtonsAndTheConsoleAreEnglish) {
  n_test::t_language_scope english(n_messages::english);
  write("book.yqtb", "a\n$\n");
  run([&](t_memory_dialog& d) {
    EXPECT_EQ(text(d, 1), "Unavailable");
    EXPECT_EQ(text(d, 2), "Close");
    EXPECT_EQ(text(d, 1002), "Open...");
    EXPECT_EQ(text(d, 1003), "Open site");
    d.command(1);
    EXPECT_EQ(console(d), "This button works once a book has been compiled\r\n");
    d.command(1002);
    EXPECT_EQ(std::string(d.window().choice_title()), "Open a YQTB document");
    drop(d, {os_path(dir, "a.yqtb"), os_path(dir, "b.yqtb")});
    EXPECT_EQ(console(d), "Please drop only one file\r\n");
    drop(d, {os_path(dir, "book.yqtb")});
    if (!YQTB_DIRECT_THREADS) {
      EXPECT_EQ(text(d, 2), "Stop");
    }
    finish(d);
    EXPECT_EQ(text(d, 1), "Recompile");
    EXPECT_EQ(text(d, 2), "Close");
    EXPECT_EQ(console(d), "YQTB file: (" + os_path(dir, "book.yqtb") +
                              ")\r\n== Compile started ==\r\nPhase: <reading the document>\r\n"
                              "Error[line 00002]: invalid property declaration: nothing follows the $\r\n"
                              "Phase: <composing pages and chapters>\r\nChapters: 1\r\nPages: 1\r\n"
                              "Phase: <checking the labels>\r\n== Compile aborted because of errors ==\r\n");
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
    drop(d, {os_path(dir, "a.yqtb"), os_path(dir, "b.yqtb")});
    EXPECT_EQ(console(d), "ファイルは1つだけドロップして下さい\r\n");
    EXPECT_EQ(text(d, 1), "使用不可");
    EXPECT_EQ(text(d, 2), "閉じる");
    EXPECT_FALSE(g_application->compiling());
  });
}

TEST_F(Dialog, AnUnopenableFileCanBeFixedAndRecompiled) {
  run([&](t_memory_dialog& d) {
    drop(d, {os_path(dir, "book.yqtb")});
    EXPECT_EQ(console(d), "ファイル:(" + os_path(dir, "book.yqtb") + ")のオープンに失敗しました\r\n");
    EXPECT_EQ(text(d, 1), "使用不可");
    EXPECT_EQ(interval(d), QTBapplication::k_interval);
    write("book.yqtb", "text\n");
    d.command(1);
    EXPECT_TRUE(g_application->compiling());
    EXPECT_EQ(text(d, 2), "停止");
    EXPECT_EQ(interval(d), n_app::n_dialog::k_timer_at_once);
    finish(d);
    std::string expected = "YQTBファイル:(" + os_path(dir, "book.yqtb") + ")\r\n== コンパイルを開始します ==\r\n";
    EXPECT_EQ(console(d).substr(0, expected.size()), expected);
    std::string tail = "== コンパイルを終了します ==\r\n";
    EXPECT_EQ(console(d).substr(console(d).size() - tail.size()), tail);
    EXPECT_EQ(text(d, 1), "再コンパイル");
    EXPECT_EQ(text(d, 2), "閉じる");
    EXPECT_EQ(interval(d), QTBapplication::k_interval);
  });
}

// A dropped picture is no book: nothing starts and nothing is written; a
// UTF-8 book dropped next is read as UTF-8.
TEST_F(Dialog, ADroppedPictureIsRefusedAndAUtf8BookIsRecognised) {
  write("morning.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  write("book.yqtb", reinterpret_cast<const char*>(u8"森\n"));
  run([&](t_memory_dialog& d) {
    drop(d, {os_path(dir, "morning.png")});
    EXPECT_EQ(console(d), "ファイル:(" + os_path(dir, "morning.png") + ")はYQTBドキュメントではありません\r\n");
    EXPECT_FALSE(g_application->compiling());
    EXPECT_EQ(text(d, 1), "使用不可");
    EXPECT_EQ(text(d, 2), "閉じる");
    EXPECT_FALSE(folder.exists("output/index.html"));
    drop(d, {os_path(dir, "book.yqtb")});
    finish(d);
    std::string expected = "YQTBファイル:(" + os_path(dir, "book.yqtb") + ")\r\n== コンパイルを開始します ==\r\n文字コード：UTF-8\r\n";
    EXPECT_EQ(console(d).substr(0, expected.size()), expected);
    EXPECT_TRUE(folder.exists("output/index.html"));
  });
}

TEST_F(Dialog, StopShowsTheCancelAfterTheButtonsChangeAndNoVerdictFollows) {
  if (YQTB_DIRECT_THREADS) GTEST_SKIP() << "a compile runs to its end within one step";
  write("book.yqtb", "a\n\nb\n\nc\n");
  run([&](t_memory_dialog& d) {
    one_slice_per_tick(d);
    drop(d, {os_path(dir, "book.yqtb")});
    d.tick(3);
    EXPECT_EQ(d.close(), 1);  // the close box does nothing while compiling
    EXPECT_FALSE(d.window().ended());
    d.command(2);  // Escape and Enter arrive as this command
    EXPECT_FALSE(g_application->compiling());
    EXPECT_EQ(text(d, 1), "再コンパイル");
    EXPECT_EQ(text(d, 2), "閉じる");
    EXPECT_EQ(interval(d), QTBapplication::k_interval);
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

// A site that another compile writes: the dialog's compile waits with the
// status line, its window alive at the idle pace; Stop ends the wait; a
// recompile waits again and writes the site once the other lets it go. The
// other holds the lock on a thread of its own, as another program would.
TEST_F(Dialog, ACompileWaitsForItsSiteWithTheWindowAliveAndStopWorks) {
  if (YQTB_DIRECT_THREADS) GTEST_SKIP() << "a compile runs to its end within one step";
  write("book.yqtb", "a\n\nb\n");
  std::atomic<int> stage{0};
  n_files::t_book_folder::e_lock held = n_files::t_book_folder::e_lock::unlocked;
  std::thread other([&] {
    n_files::t_os_splitter splitter;
    n_files::t_path source, output;
    source.join(dir.c_str(), &splitter);
    output.join(os_path(dir, "output").c_str(), &splitter);
    n_files::t_book_folder site;
    site.set_source(source);
    site.set_output(output, false);
    held = site.lock_output();
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    site.close();
    stage = 3;
  });
  while (stage != 1) std::this_thread::yield();
  ASSERT_EQ(held, n_files::t_book_folder::e_lock::locked);
  const std::string waiting = "出力フォルダ(" + os_path(dir, "output") + ")は別のコンパイルが使用中です、終わるのを待っています";
  auto wait_for_the_site = [&](t_memory_dialog& d) {
    for (int i = 0; i < 1000 && current_line(d) != waiting; ++i) d.tick();
    ASSERT_EQ(current_line(d), waiting);
    d.tick(3);
    EXPECT_TRUE(g_application->compiling());
    EXPECT_EQ(current_line(d), waiting);
    EXPECT_EQ(interval(d), QTBapplication::k_interval);
    EXPECT_FALSE(std::filesystem::exists(folder.at("output/index.html")));
  };
  run([&](t_memory_dialog& d) {
    one_slice_per_tick(d);
    drop(d, {os_path(dir, "book.yqtb")});
    wait_for_the_site(d);
    d.command(2);
    EXPECT_FALSE(g_application->compiling());
    std::string cancel = "== コンパイルをユーザキャンセルしました ==\r\n";
    std::string stopped = console(d);
    EXPECT_EQ(stopped.substr(stopped.size() - cancel.size()), cancel);
    EXPECT_EQ(text(d, 1), "再コンパイル");

    d.command(1);
    wait_for_the_site(d);
    stage = 2;
    while (stage != 3) std::this_thread::yield();
    finish(d);
    std::string verdict = "== コンパイルを終了します ==\r\n";
    EXPECT_EQ(console(d).substr(console(d).size() - verdict.size()), verdict);
    EXPECT_TRUE(std::filesystem::exists(folder.at("output/index.html")));
    EXPECT_EQ(d.close(), 0);
  });
  stage = 2;
  other.join();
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
      drop(d, {os_path(dir, "book.yqtb")});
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
    one_slice_per_tick(d);
    drop(d, {os_path(dir, "book.yqtb")});
    d.tick(2);
    std::string before = console(d);
    drop(d, {os_path(dir, "other.yqtb")});
    drop(d, {os_path(dir, "x"), os_path(dir, "y")});
    EXPECT_EQ(console(d), before);
    EXPECT_TRUE(g_application->compiling());
    finish(d);
  });
}

TEST_F(Dialog, ATickRunsSlicesUntilItsBudgetIsUsedAndShowsOnlyItsLastStatusLine) {
  if (YQTB_DIRECT_THREADS) GTEST_SKIP() << "a compile runs to its end within one step";
  std::string document;
  for (int i = 0; i < 40; ++i) document += "text\n";
  write("book.yqtb", document);
  run([&](t_memory_dialog& d) {
    // A tenth of the budget per reading: ten slices per tick, one line read in each.
    d.window().set_clock(0, QTBapplication::k_tick_budget / 10);
    drop(d, {os_path(dir, "book.yqtb")});
    std::string head = console(d) + "フェイズ：<ドキュメント読み込み>\r\n";
    std::uint32_t writes = d.window().console_writes();
    d.tick();
    EXPECT_EQ(console(d), head + "10行目を読み込み中・・・");
    EXPECT_EQ(d.window().console_writes() - writes, 3u);  // the phase line (twice), one status line
    writes = d.window().console_writes();
    d.tick();
    EXPECT_EQ(console(d), head + "20行目を読み込み中・・・");
    EXPECT_EQ(d.window().console_writes() - writes, 1u);
    finish(d);
  });
}

TEST_F(Dialog, TheVerdictComesAtTheTickAfterTheThreadsEnd) {
  write("book.yqtb", "a\n\nb\n");
  run([&](t_memory_dialog& d) {
    d.window().set_clock(0, 0);  // the budget is never used up
    drop(d, {os_path(dir, "book.yqtb")});
    EXPECT_EQ(interval(d), n_app::n_dialog::k_timer_at_once);
    d.tick();
    EXPECT_EQ(g_application->compiler()->thread(), nullptr);
    EXPECT_TRUE(g_application->compiling());
    EXPECT_EQ(console(d).find("== コンパイルを終了します =="), std::string::npos);
    EXPECT_EQ(current_line(d), g_application->last_line());  // the tick's last status line
    d.tick();
    EXPECT_FALSE(g_application->compiling());
    std::string verdict = "== コンパイルを終了します ==\r\n";
    EXPECT_EQ(console(d).substr(console(d).size() - verdict.size()), verdict);
    EXPECT_EQ(interval(d), QTBapplication::k_interval);
  });
}

// Memory that the compile could not get and that no part of it reported
// ends the compile at the tick it ran out, with the internal error and the
// abort verdict, as a stop would leave it: the buttons back, the thread left
// behind goes with the next compile, which ends clean. The allocations of the
// compile fail in turn until one is absorbed so (the value of $name).
TEST_F(Dialog, MemoryThatRanOutEndsTheCompileWithTheAbortVerdict) {
  if (YQTB_DIRECT_THREADS) GTEST_SKIP() << "a compile runs to its end within one step";
  write("book.yqtb", "$name=n\na\n\nb\n\nc\n");
  const std::string ending =
      "内部エラー：メモリが不足しています\r\n== 続行不可能なエラーによりコンパイルを中止します ==\r\n";
  bool found = false;
  for (unsigned n = 1; n < 400 && !found; ++n) {
    run([&](t_memory_dialog& d) {
      one_slice_per_tick(d);
      drop(d, {os_path(dir, "book.yqtb")});
      n_memory::t_allocator::fail_nth(n);
      for (int i = 0; i < 1000 && g_application->compiling(); ++i) d.tick();
      n_memory::t_allocator::fail_nth(0);
      ASSERT_FALSE(g_application->compiling());
      std::string all = console(d);
      if (all.size() < ending.size() || all.substr(all.size() - ending.size()) != ending) return;
      found = true;
      EXPECT_EQ(text(d, 1), "再コンパイル");
      EXPECT_EQ(interval(d), QTBapplication::k_interval);
      EXPECT_NE(g_application->compiler()->thread(), nullptr) << n;  // left behind, as after a stop
      d.command(1);
      finish(d);
      std::string verdict = "== コンパイルを終了します ==\r\n";
      EXPECT_EQ(console(d).substr(console(d).size() - verdict.size()), verdict);
      EXPECT_EQ(g_thread_count, 0);
      EXPECT_TRUE(std::filesystem::exists(folder.at("output/index.html")));
    });
  }
  EXPECT_TRUE(found);
}

const char* const k_two_chapters = "$chapter=one\n:x\na\n\nb\n@x\n\n$chapter=two\nc\n\nd\n";

// The console at the end holds what yqtbc prints, however the slices fell
// into ticks; every tick shows at most one status line, its last one.
TEST_F(Dialog, TheConsoleEndsAsYqtbcsTranscriptWithOneStatusLinePerTick) {
  struct {
    std::uint64_t clock_step;  // microseconds per reading of the clock
    const char* document;
  } const cases[] = {
      {QTBapplication::k_tick_budget, k_two_chapters},       // one slice per tick
      {QTBapplication::k_tick_budget / 7, k_two_chapters},   // seven
      {QTBapplication::k_tick_budget / 7, "a\n$bad\n:\n"},  // errors: the abort verdict
      {0, k_two_chapters},                                   // all in one tick
  };
  for (const auto& c : cases) {
    write("book.yqtb", c.document);
    std::string transcript = yqtbc_transcript(os_path(dir, "book.yqtb"));
    ASSERT_NE(transcript.find(reinterpret_cast<const char*>(u8"YQTBファイル:(")), std::string::npos) << transcript;
    run([&](t_memory_dialog& d) {
      d.window().set_clock(0, c.clock_step);
      drop(d, {os_path(dir, "book.yqtb")});
      for (int i = 0; i < 10000 && g_application->compiling(); ++i) {
        std::uint32_t writes = d.window().console_writes();
        int lines = finished_lines(d);
        d.tick();
        // A finished line writes the console twice; a status line once.
        EXPECT_LE(d.window().console_writes() - writes, 2u * (finished_lines(d) - lines) + 1);
        std::string current = current_line(d);
        const char* last = g_application->last_line();
        EXPECT_TRUE(current.empty() || current == (last ? last : "")) << current;
      }
      EXPECT_FALSE(g_application->compiling());
      EXPECT_EQ(as_transcript(console(d)), transcript) << c.clock_step << " " << c.document;
    });
  }
}

TEST_F(Dialog, StopAndRecompileAtEveryPhase) {
  if (YQTB_DIRECT_THREADS) GTEST_SKIP() << "a compile runs to its end within one step";
  write("book.yqtb", k_two_chapters);
  std::string transcript = yqtbc_transcript(os_path(dir, "book.yqtb"));
  // Stop once the line is shown; null: once the thread has ended, before its verdict.
  const char* const stops[] = {
      "フェイズ：<ドキュメント読み込み>", "フェイズ：<ページとチャプターを構成>", "フェイズ：<ラベルチェック>",
      "フェイズ：<パスの作成>", "フェイズ：<ページHTMLの作成と出力>", "フェイズ：<チャプターHTMLの作成と出力>",
      nullptr,
  };
  for (const char* stop : stops) {
    run([&](t_memory_dialog& d) {
      one_slice_per_tick(d);
      drop(d, {os_path(dir, "book.yqtb")});
      for (int i = 0; i < 10000 && g_application->compiler()->thread(); ++i) {
        if (stop && console(d).find(std::string(stop) + "\r\n") != std::string::npos) break;
        d.tick();
      }
      ASSERT_TRUE(stop ? console(d).find(stop) != std::string::npos : !g_application->compiler()->thread())
          << (stop ? stop : "end");
      ASSERT_TRUE(g_application->compiling());
      ASSERT_EQ(console(d).find("== コンパイルを終了します =="), std::string::npos);
      d.command(2);
      EXPECT_FALSE(g_application->compiling());
      EXPECT_EQ(interval(d), QTBapplication::k_interval);
      std::string stopped = console(d);
      std::string cancel = "== コンパイルをユーザキャンセルしました ==\r\n";
      EXPECT_EQ(stopped.substr(stopped.size() - cancel.size()), cancel);
      d.tick(3);
      EXPECT_EQ(console(d), stopped);

      d.command(1);
      EXPECT_EQ(interval(d), n_app::n_dialog::k_timer_at_once);
      EXPECT_EQ(g_thread_count, 2);
      d.tick();
      EXPECT_EQ(g_thread_count, 1);  // the stopped one went, the new one ran
      finish(d);
      EXPECT_EQ(as_transcript(console(d)), transcript) << (stop ? stop : "end");
    });
  }
}

TEST_F(Dialog, DroppedItemsCountWhetherTheyAreFilesOrNot) {
  write("book.yqtb", "text\n");
  struct {
    std::vector<std::pair<std::string, bool>> items;  // text, local file
    std::string console;
  } const cases[] = {
      {{{"http://example.com/book.yqtb", false}}, "ファイル:(http://example.com/book.yqtb)のオープンに失敗しました\r\n"},
      {{{os_path(dir, "book.yqtb"), true}, {"http://example.com/x", false}}, "ファイルは1つだけドロップして下さい\r\n"},
      {{{"http://example.com/x", false}, {"http://example.com/y", false}}, "ファイルは1つだけドロップして下さい\r\n"},
  };
  for (const auto& c : cases) {
    run([&](t_memory_dialog& d) {
      t_memory_drop files;
      for (const auto& [path, file] : c.items) files.add_failed(path.c_str(), file);
      d.drop(files);
      EXPECT_TRUE(files.released());
      EXPECT_EQ(console(d), c.console);
      EXPECT_FALSE(g_application->compiling());
      // What was dropped did not become the document to recompile.
      d.command(1);
      EXPECT_EQ(console(d), c.console + "一度コンパイルしないとそのボタンは使えません\r\n");
    });
  }
}

// The documents named on the command line: the first compiles as soon as
// the dialog is initialised, as a drop of it would; the rest are named as
// ignored; one that cannot be opened is the drop's open failure and stays the
// document to recompile.
TEST_F(Dialog, TheCommandLinesFirstDocumentCompilesAsADropWould) {
  write("book.yqtb", "text\n");
  const std::string book = os_path(dir, "book.yqtb"), missing = os_path(dir, "missing.yqtb");
  const std::string ignored = "コマンドラインのファイルは1つだけ開けます、2つ目以降は無視します\r\n";
  struct {
    std::vector<std::string> documents;
    std::string head;  // the console's start once initialised
    bool compiles;
  } const cases[] = {
      {{book}, "YQTBファイル:(" + book + ")\r\n== コンパイルを開始します ==\r\n", true},
      {{book, missing, book}, ignored + "YQTBファイル:(" + book + ")\r\n== コンパイルを開始します ==\r\n", true},
      {{missing, book}, ignored + "ファイル:(" + missing + ")のオープンに失敗しました\r\n", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder.at("output"));
    t_memory_drop documents;
    for (const std::string& document : c.documents) documents.add_failed(document.c_str());
    run(
        [&](t_memory_dialog& d) {
          EXPECT_TRUE(documents.released());
          EXPECT_EQ(console(d).substr(0, c.head.size()), c.head) << c.documents.size();
          EXPECT_EQ(g_application->compiling(), c.compiles);
          if (!c.compiles) {
            write("missing.yqtb", "text\n");
            d.command(1);  // the failed document is the one recompiled
          }
          finish(d);
          std::string verdict = "== コンパイルを終了します ==\r\n";
          EXPECT_EQ(console(d).substr(console(d).size() - verdict.size()), verdict);
          EXPECT_TRUE(folder.exists("output/index.html"));
        },
        &documents);
    std::filesystem::remove(folder.at("missing.yqtb"));
  }
}

// Open… shows the system's dialog; the file chosen there compiles as a drop
// of it does; a cancelled choice changes nothing; while a compile runs Open…
// is disabled and its command (Ctrl+O) does nothing.
TEST_F(Dialog, OpenChoosesADocumentThatCompilesAsADrop) {
  write("book.yqtb", "a\n\nb\n");
  run([&](t_memory_dialog& d) {
    d.command(1);
    const std::string before = console(d);
    d.command(1002);
    EXPECT_EQ(d.window().choices(), 1u);
    EXPECT_EQ(std::string(d.window().choice_title()), "YQTBドキュメントを開く");
    EXPECT_EQ(console(d), before);  // cancelled
    EXPECT_FALSE(g_application->compiling());

    t_memory_drop chosen;
    chosen.add_failed(os_path(dir, "book.yqtb").c_str());
    d.window().set_choice(&chosen);
    d.command(1002);
    EXPECT_TRUE(chosen.released());
    EXPECT_EQ(console(d).substr(0, console(d).find("\r\n")), "YQTBファイル:(" + os_path(dir, "book.yqtb") + ")");
    if (!YQTB_DIRECT_THREADS) {
      EXPECT_TRUE(g_application->compiling());
      EXPECT_FALSE(d.window().enabled(1002));
      d.command(1002);
      EXPECT_EQ(d.window().choices(), 2u);  // not shown while compiling
    }
    finish(d);
    EXPECT_TRUE(d.window().enabled(1002));
    EXPECT_TRUE(folder.exists("output/index.html"));
    d.command(1);  // recompiles the chosen document
    EXPECT_EQ(console(d).substr(0, console(d).find("\r\n")), "YQTBファイル:(" + os_path(dir, "book.yqtb") + ")");
    finish(d);
  });
}

// Open site is enabled by a compile that wrote the site and hands its
// index.html to the browser; a compile start disables it until the site is
// written again, so a stopped compile or one with errors leaves it disabled;
// a browser that cannot be started is a console line.
TEST_F(Dialog, OpenSiteOpensTheWrittenSiteOnly) {
  write("book.yqtb", "a\n\nb\n\nc\n");
  write("bad.yqtb", "a\n$bad\n:\n");
  run([&](t_memory_dialog& d) {
    d.command(1003);
    EXPECT_STREQ(d.window().opened(), "");
    drop(d, {os_path(dir, "book.yqtb")});
    EXPECT_FALSE(d.window().enabled(1003));
    finish(d);
    ASSERT_TRUE(d.window().enabled(1003));
    const std::string url = g_application->site_url().text();
    const std::string end = "/output/index.html";
    EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
    ASSERT_GE(url.size(), end.size());
    EXPECT_EQ(url.substr(url.size() - end.size()), end);
    const std::string before = console(d);
    d.command(1003);
    EXPECT_EQ(d.window().opened(), url + "\n");
    EXPECT_EQ(console(d), before);

    // The window's reason is UTF-8; the console shows it as its own text.
    d.window().fail_browser(reinterpret_cast<const char*>(u8"PATH に xdg-open がありません"));
    d.command(1003);
    EXPECT_EQ(console(d), before + "サイトをブラウザで開けませんでした（PATH に xdg-open がありません）\r\n");
    d.window().fail_browser(nullptr);

    // An open failure leaves the last site to open.
    drop(d, {os_path(dir, "missing.yqtb")});
    EXPECT_TRUE(d.window().enabled(1003));
    drop(d, {os_path(dir, "bad.yqtb")});
    finish(d);
    EXPECT_FALSE(d.window().enabled(1003));
    EXPECT_EQ(g_application->site_url().length(), 0u);
    if (!YQTB_DIRECT_THREADS) {
      one_slice_per_tick(d);
      drop(d, {os_path(dir, "book.yqtb")});
      d.tick(2);
      d.command(2);  // stopped before the site is written
      EXPECT_FALSE(d.window().enabled(1003));
      d.command(1003);
      EXPECT_EQ(d.window().opened(), url + "\n" + url + "\n");
    }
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
