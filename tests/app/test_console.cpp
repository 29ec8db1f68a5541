// Console lines: the six message kinds, their prefixes and line numbers, the
// current line replaced in place, the cuts at 1023 bytes, the compile status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/batch/batch.h"
#include "app/compile_host.h"
#include "app/dialog/console.h"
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

using K = QTBmessage;

// The number is padded with zeros to five digits but not cut: 7 becomes 00007, 123456 keeps its
// six digits, and 0 stands for an unknown line.
TEST(Console, EachKindHasItsLine) {
  struct l_case {
    K::e_kind kind;
    std::uint32_t line;
    const char* text;
    const char* shown;
  } cases[] = {
      {K::line, 0, "plain", "plain"},
      {K::phase, 0, "read", "フェイズ：<read>"},
      {K::phase, 0, "", "フェイズ：<>"},
      {K::warning, 7, "x", "警告[00007行目]：x"},
      {K::warning, 0, "x", "警告[行数不明]：x"},
      {K::error, 123456, "y", "エラー[123456行目]：y"},
      {K::error, 0, "y", "エラー[行数不明]：y"},
      {K::internal_error, 0, "z", "内部エラー：z"},
      {K::line, 0, "", ""},
  };
  for (auto& c : cases) {
    t_console_host host;
    { QTBmessage(&host, c.kind, c.line).text(c.text); }
    EXPECT_EQ(host.text(), std::string(c.shown) + "\r\n") << c.shown;
    // After an empty line last_line() is null, not an empty text; EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(host.last_line(), *c.shown ? c.shown : nullptr);
  }
}

TEST(Console, StatusLinesAreReplacedInPlace) {
  t_console_host host;
  QTBmessage(&host, K::line).text("first");
  QTBmessage(&host, K::status).text("1 of 3");
  EXPECT_EQ(host.text(), "first\r\n1 of 3");
  // The status line before it had no CR LF, so this one takes its place, and being shorter it must
  // leave no rest behind.
  QTBmessage(&host, K::status).text("2");
  EXPECT_EQ(host.text(), "first\r\n2");
  QTBmessage(&host, K::line).text("done");
  EXPECT_EQ(host.text(), "first\r\ndone\r\n");
  // The caret stands at the start of the (empty) last line.
  EXPECT_EQ(host.window.scrolled_line(), 2);
}

TEST(Console, LongTextsAreCutAt1023Bytes) {
  std::string long_text(2000, 'a');
  t_console_host plain;
  QTBmessage(&plain, K::line).text(long_text.c_str());
  EXPECT_EQ(plain.text(), std::string(1023, 'a') + "\r\n");
  t_console_host warned;
  QTBmessage(&warned, K::warning, 7).text(long_text.c_str());
  std::string prefix = "警告[00007行目]：";
  // The limit counts the prefix but not the CR LF: 17 bytes of prefix in CP932 leave 1006 for the
  // text.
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
  { QTBmessage m(&host, K::warning, 1); EXPECT_EQ(host.compile_status(), 1); }
  { QTBmessage(&host, K::error, 2); }
  // The error lowers the warning's 1 to -1, and the warning that follows does not raise it again.
  EXPECT_EQ(host.compile_status(), -1);
  { QTBmessage(&host, K::warning, 3); }
  EXPECT_EQ(host.compile_status(), -1);
  host.set_compile_status(1);
  { QTBmessage(&host, K::internal_error); }
  EXPECT_EQ(host.compile_status(), -1);
  host.set_compile_status(0);
  { QTBmessage(&host, K::status).text("x"); QTBmessage(&host, K::phase); }
  EXPECT_EQ(host.compile_status(), 0);
}

TEST(Console, AMessageIsShownWhenAnExceptionPassesThroughItsScope) {
  t_console_host host;
  try {
    QTBmessage m(&host, K::line);
    m.text("before the throw");
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(host.text(), "before the throw\r\n");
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
    QTBmessage::e_kind kind;
    const char* expected;
  } const cases[] = {
      {QTBmessage::internal_error, reinterpret_cast<const char*>(u8"内部エラー：メモリが不足しています\n")},
      {QTBmessage::line, "\n"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      QTBbatchHost host(out, false);
      {
        QTBmessage message(&host, c.kind);
        message.text("ファイル(長い名前)が書き込みモードで開けません");
        // Set after text() and just before the message's scope ends, so that the count starts with
        // the allocations made while the line is shown.
        n_memory::t_allocator::fail_nth(1);  // the UTF-8 form of the finished line
      }
      n_memory::t_allocator::fail_nth(0);
    }
    EXPECT_EQ(written(out), c.expected);
    std::fclose(out);
  }
}

}  // namespace
