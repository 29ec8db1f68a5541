// The console form and the editor form of a diagnostic.
#include "compiler/diagnostic.h"

#include "messages/catalogue.h"

namespace n_compiler {

void write_console_form(n_frame::t_text_stream& out, const QTBdiagnostic& diagnostic) {
  using namespace n_messages;
  bool warning = diagnostic.kind == diagnostic_warning;
  // The line number: five digits at least, 0 before.
  char line[16];
  {
    n_frame::t_buffer_stream digits(line, sizeof line);
    digits.set_radix(10).set_width(5).set_fill('0');
    digits.write_unsigned(diagnostic.line);
  }
  e_message form = console_internal_error;
  if (diagnostic.kind != diagnostic_internal_error) {
    if (diagnostic.line == 0) form = warning ? console_warning_no_line : console_error_no_line;
    else form = warning ? console_warning : console_error;
  }
  const char* pieces[2] = {line, diagnostic.text};
  if (form == console_internal_error || diagnostic.line == 0) pieces[0] = diagnostic.text;
  expand(out, form, pieces, 2, language(), cp932);
}

void write_editor_form(n_frame::t_text_stream& out, const char* file, const QTBdiagnostic& diagnostic) {
  out.set_radix(10).set_width(0);
  out.write_text(file);
  if (diagnostic.line != 0) {
    out.write_text(":");
    out.write_unsigned(diagnostic.line);
    out.write_text(":");
    out.write_unsigned(diagnostic.column == 0 ? 1 : diagnostic.column);
  }
  out.write_text(diagnostic.kind == diagnostic_warning ? ": warning: " : ": error: ");
  out.write_text(diagnostic.text);
  if (diagnostic.code != 0) {
    char code[8];
    n_messages::code_text(diagnostic.code, code);
    out.write_text(" [").write_text(code).write_text("]");
  }
}

}  // namespace n_compiler
