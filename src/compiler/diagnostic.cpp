// The console form and the editor form of a diagnostic.
#include "compiler/diagnostic.h"

// Renders a diagnostic as one line of text, for the console or for an editor. Both forms write to
// the caller's stream and add no line break. Number settings persist in the stream, so the padding
// is undone after use.
void write_console_form(n_frame::t_text_stream& out, const QTBdiagnostic& diagnostic) {
  bool warning = diagnostic.kind == diagnostic_warning;
  out.set_radix(10);
  if (diagnostic.kind == diagnostic_internal_error) {
    out.write_text("内部エラー：");
  } else if (diagnostic.line == 0) {
    out.write_text(warning ? "警告[行数不明]：" : "エラー[行数不明]：");
  } else {
    out.write_text(warning ? "警告[" : "エラー[");
    out.set_width(5).set_fill('0');
    out.write_unsigned(diagnostic.line);
    out.set_width(0).set_fill(' ');
    out.write_text("行目]：");
  }
  out.write_text(diagnostic.text);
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
}
