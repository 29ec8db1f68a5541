// Console lines: the six message kinds, their prefixes and line numbers, the
// current line replaced in place, the cuts at 1023 bytes, the compile status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/batch/batch.h"
#include "app/compile_host.h"
#include "app/dialog/console.h"
#include "support/language.h"
#include "support/memory_window.h"
#include "frame/allocator.h"

namespace {

// Sends messages through a console host and compares the text that comes out, byte for byte. A
// QTBmessage changes the host's compile status when it is created and hands its line to show()
// when it is destroyed, so the tests use temporaries and inner scopes to fix the moment a line
// appears. t_console_host passes each line on to a console attached to a memory window, whose
// control text is read back. The batch test at the end does the same with a host that prints to a
// temporary file.
class t_console_host : public QTBconsoleHost {
 public:
  t_console_host() {
    console.attach(&window);
    console.set_capacity(n_app::n_dialog::t_console::k_capacity);
  }
  std::string text() const { return window.control_text(n_app::n_dialog::k_control_console); }

  // Declared before console, so it is destroyed after it: the console is attached to this object
  // by address.
  n_app::n_dialog::t_memory_window window;
  n_app::n_dialog::t_console console;

 protected:
  void show(const char* text, bool finished) override { console.show(text, finished); }
};

namespace m = n_messages;

TEST(Console, EachKindHasItsLineInBothLanguages) {
  struct l_case {
    m::e_message message;
    std::uint32_t line;
    const char* argument;  // null: none
    const char* japanese;
    const char* english;
  } cases[] = {
      {m::document_line, 0, "x", "YQTBファイル:(x)", "YQTB file: (x)"},
      {m::phase_reading, 0, nullptr, "フェイズ：<ドキュメント読み込み>", "Phase: <reading the document>"},
      {m::file_missing, 7, "x", "警告[00007行目]：使用されているファイルが見つかりません：x",
       "Warning[line 00007]: a file in use is missing: x"},
      {m::file_missing, 0, "x", "警告[行数不明]：使用されているファイルが見つかりません：x",
       "Warning[no line]: a file in use is missing: x"},
      {m::property_refused, 123456, "y", "エラー[123456行目]：[y] 使用できないプロパティがありました",
       "Error[line 123456]: [y] a property that cannot be used"},
      {m::property_refused, 0, "y", "エラー[行数不明]：[y] 使用できないプロパティがありました",
       "Error[no line]: [y] a property that cannot be used"},
      {m::write_failed, 9, "z", "内部エラー：ファイル(z)の書き込みに失敗しました",
       "Internal error: writing the file (z) failed"},
  };
  for (auto& c : cases) {
    for (m::e_language language : {m::japanese, m::english}) {
      n_test::t_language_scope scope(language);
      const char* shown = language == m::japanese ? c.japanese : c.english;
      t_console_host host;
      {
        QTBmessage message(&host, c.message, c.line);
        if (c.argument) message.arg(c.argument);
      }
      EXPECT_EQ(host.text(), std::string(shown) + "\r\n") << shown;
      EXPECT_STREQ(host.last_line(), shown);
    }
  }
}

// The forms around an empty message buffer: the phase's brackets stay, a
// line is an empty console line.
TEST(Console, AnEmptyPhaseKeepsItsBracketsAndAnEmptyLineItsLine) {
  t_console_host host;
  host.clear_message();
  host.put_phase();
  host.clear_message();
  host.put_line();
  EXPECT_EQ(host.text(), "フェイズ：<>\r\n\r\n");
  EXPECT_EQ(host.last_line(), nullptr);
}

TEST(Console, StatusLinesAreReplacedInPlace) {
  t_console_host host;
  QTBmessage(&host, m::document_line).arg("first");
  QTBmessage(&host, m::reading_line).arg(1u);
  EXPECT_EQ(host.text(), "YQTBファイル:(first)\r\n1行目を読み込み中・・・");
  QTBmessage(&host, m::reading_line).arg(2u);
  EXPECT_EQ(host.text(), "YQTBファイル:(first)\r\n2行目を読み込み中・・・");
  QTBmessage(&host, m::compile_finished);
  EXPECT_EQ(host.text(), "YQTBファイル:(first)\r\n== コンパイルを終了します ==\r\n");
  // The caret stands at the start of the (empty) last line.
  EXPECT_EQ(host.window.scrolled_line(), 2);
}

TEST(Console, LongTextsAreCutAt1023Bytes) {
  std::string long_text(2000, 'a');
  t_console_host plain;
  QTBmessage(&plain, m::document_line).arg(long_text.c_str());
  std::string line = "YQTBファイル:(";
  EXPECT_EQ(plain.text(), line + std::string(1023 - line.size(), 'a') + "\r\n");
  t_console_host warned;
  QTBmessage(&warned, m::file_missing, 7).arg(long_text.c_str());
  std::string prefix = "警告[00007行目]：使用されているファイルが見つかりません：";
  EXPECT_EQ(warned.text(), prefix + std::string(1023 - prefix.size(), 'a') + "\r\n");
}

TEST(Console, MessageBufferAnswersItsRoom) {
  t_console_host host;
  host.clear_message();
  // A write of length 0 asks for the room left, NUL included: 1024 when empty, 1 after 1023 bytes.
  EXPECT_EQ(host.write("", 0), 1024);
  std::string text(1023, 'b');
  EXPECT_EQ(host.write(text.data(), 1023), 1023);
  EXPECT_EQ(host.write("", 0), 1);
  EXPECT_EQ(host.write("more", 4), 4);  // taken, and dropped
  EXPECT_EQ(std::string(host.message_text()), text);
  host.clear_message();
  EXPECT_EQ(host.write("a\0b", 3), 3);  // stops at the NUL
  EXPECT_STREQ(host.message_text(), "a");
}

TEST(Console, StatusChangesWhenTheMessageIsCreated) {
  t_console_host host;
  { QTBmessage created(&host, m::line_too_long, 1); EXPECT_EQ(host.compile_status(), 1); }
  { QTBmessage(&host, m::page_without_text, 2); }
  EXPECT_EQ(host.compile_status(), -1);
  { QTBmessage(&host, m::line_too_long, 3); }
  EXPECT_EQ(host.compile_status(), -1);
  host.set_compile_status(1);
  { QTBmessage(&host, m::out_of_memory); }
  EXPECT_EQ(host.compile_status(), -1);
  host.set_compile_status(0);
  { QTBmessage(&host, m::reading_line).arg(1u); QTBmessage(&host, m::phase_reading); }
  EXPECT_EQ(host.compile_status(), 0);
}

TEST(Console, AMessageIsShownWhenAnExceptionPassesThroughItsScope) {
  t_console_host host;
  try {
    QTBmessage message(&host, m::document_line);
    message.arg("before the throw");
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(host.text(), "YQTBファイル:(before the throw)\r\n");
}

// The expected texts in plain literals hold only if the compiler encodes them as CP932; this pins
// that setting.
TEST(Console, JapaneseTextsAreCp932Bytes) {
  const std::string phase = "フェイズ";
  EXPECT_EQ(phase, "\x83\x74\x83\x46\x83\x43\x83\x59");
  const std::string colon = "：";
  EXPECT_EQ(colon, "\x81\x46");
  const std::string error = "エラー";
  EXPECT_EQ(error, "\x83\x47\x83\x89\x81\x5b");
}

}  // namespace

namespace {

std::string written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
  return bytes;
}

// yqtbc converts each finished line for the terminal; when that conversion
// finds no memory, an internal error still shows as one, not as an empty line.
TEST(BatchConsole, AnInternalErrorThatCannotBeConvertedShowsTheMemoryLine) {
  struct {
    n_messages::e_message message;
    n_messages::e_language language;
    const char* expected;
  } const cases[] = {
      {n_messages::write_open_failed, n_messages::japanese,
       reinterpret_cast<const char*>(u8"内部エラー：メモリが不足しています\n")},
      {n_messages::write_open_failed, n_messages::english, "Internal error: out of memory\n"},
      {n_messages::open_failed, n_messages::japanese, "\n"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      n_test::t_language_scope scope(c.language);
      QTBbatchHost host(out, false);
      {
        QTBmessage message(&host, c.message);
        message.arg("長い名前");
        n_memory::t_allocator::fail_nth(1);  // the UTF-8 form of the finished line
      }
      n_memory::t_allocator::fail_nth(0);
    }
    EXPECT_EQ(written(out), c.expected);
    std::fclose(out);
  }
}

}  // namespace
