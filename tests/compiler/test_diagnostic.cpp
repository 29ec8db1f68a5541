// The two forms of a diagnostic: the console's line and the editor form, each
// from the same kind, line, column and text. Literals are CP932.
#include <gtest/gtest.h>

#include <string>

#include "compiler/diagnostic.h"
#include "support/language.h"

namespace {

using namespace n_compiler;

struct l_rendering {
  QTBdiagnostic diagnostic;
  const char* console;
  const char* editor;
  const char* english;  // the console form in English
};

std::string rendered(const QTBdiagnostic& diagnostic, const char* file) {
  char buffer[256];
  {
    n_frame::t_buffer_stream out(buffer, sizeof buffer);
    if (file) write_editor_form(out, file, diagnostic);
    else write_console_form(out, diagnostic);
  }
  return buffer;
}

TEST(Diagnostic, ConsoleAndEditorFormsOfOneDiagnostic) {
  const l_rendering cases[] = {
      {{diagnostic_warning, 7, 0, "x"}, "警告[00007行目]：x", "b.yqtb:7:1: warning: x", "Warning[line 00007]: x"},
      {{diagnostic_error, 123456, 12, "y"}, "エラー[123456行目]：y", "b.yqtb:123456:12: error: y",
       "Error[line 123456]: y"},
      {{diagnostic_warning, 0, 0, "z"}, "警告[行数不明]：z", "b.yqtb: warning: z", "Warning[no line]: z"},
      {{diagnostic_error, 0, 5, ""}, "エラー[行数不明]：", "b.yqtb: error: ", "Error[no line]: "},
      // An internal error is an error; the console shows no line of it.
      {{diagnostic_internal_error, 3, 0, "[3]:split"}, "内部エラー：[3]:split", "b.yqtb:3:1: error: [3]:split",
       "Internal error: [3]:split"},
      {{diagnostic_internal_error, 0, 0, "none"}, "内部エラー：none", "b.yqtb: error: none", "Internal error: none"},
      // The editor form names the message's code; the console form never does.
      {{diagnostic_error, 17, 1, "t", 2031}, "エラー[00017行目]：t", "b.yqtb:17:1: error: t [YQ2031]",
       "Error[line 00017]: t"},
      {{diagnostic_warning, 0, 0, "u", 4201}, "警告[行数不明]：u", "b.yqtb: warning: u [YQ4201]", "Warning[no line]: u"},
  };
  for (const l_rendering& c : cases) {
    SCOPED_TRACE(c.console);
    EXPECT_EQ(rendered(c.diagnostic, nullptr), c.console);
    EXPECT_EQ(rendered(c.diagnostic, "b.yqtb"), c.editor);
    n_test::t_language_scope english(n_messages::english);
    EXPECT_EQ(rendered(c.diagnostic, nullptr), c.english);
    // The editor form's words are the editors', in either language.
    EXPECT_EQ(rendered(c.diagnostic, "b.yqtb"), c.editor);
  }
}

// The stream's own formatting does not leak into the numbers.
TEST(Diagnostic, NumbersAreDecimalWhateverTheStreamWasSetTo) {
  char buffer[64];
  {
    n_frame::t_buffer_stream out(buffer, sizeof buffer);
    out.set_radix(16).set_width(6).set_fill('*');
    write_editor_form(out, "d/b.yqtb", {diagnostic_error, 31, 10, "t"});
  }
  EXPECT_STREQ(buffer, "d/b.yqtb:31:10: error: t");
}

}  // namespace
