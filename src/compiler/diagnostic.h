// A diagnostic as the compiler reports it: kind, line, column, text and the
// code of its message. The console form and the editor form are its two
// renderings; every warning and error of the system is shown through one of them.
#pragma once

#include <cstdint>

#include "frame/text_stream.h"

namespace n_compiler {
enum e_diagnostic_kind : std::uint8_t { diagnostic_warning, diagnostic_error, diagnostic_internal_error };
}  // namespace n_compiler

struct QTBdiagnostic {
  n_compiler::e_diagnostic_kind kind = n_compiler::diagnostic_error;
  std::uint32_t line = 0;    // from 1; 0: no line
  std::uint32_t column = 0;  // in characters from 1; 0: none (the editor form says 1)
  const char* text = "";
  std::uint16_t code = 0;    // the catalogue's code of the message; 0: none
};

namespace n_compiler {

// The console's line in the language of every message: "警告[00007行目]：TEXT",
// "エラー[行数不明]：TEXT", "内部エラー：TEXT" ("Warning[line 00007]: TEXT" and so
// on); the column is not shown, nor an internal error's line, nor the code.
void write_console_form(n_frame::t_text_stream& out, const QTBdiagnostic& diagnostic);

// The GNU form that editors read: "FILE:LINE:COLUMN: warning: TEXT [YQ2031]",
// or "FILE: error: TEXT [YQ2031]" without a line; an internal error is an
// error; no code in brackets when there is none.
void write_editor_form(n_frame::t_text_stream& out, const char* file, const QTBdiagnostic& diagnostic);

}  // namespace n_compiler
