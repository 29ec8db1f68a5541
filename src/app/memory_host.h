// A compile of a document held in memory: the same reader, composition,
// label check, page output and story checks as a compile of its file, with
// nothing written. Templates and pictures are read and looked at beside the
// document's path, through the book folder's confinement; the pages are
// filled and dropped. What the compile reports is kept, and so is its book,
// until the next compile. The language server runs it on an editor's text.
#pragma once

#include <cstdint>

#include "app/compile_host.h"
#include "compiler/diagnostic.h"
#include "frame/array.h"
#include "frame/device.h"
#include "frame/tstring.h"

class QTBmemoryHost : public QTBconsoleHost {
 public:
  // One warning or error as the compile reported it; the text in CP932. A
  // UTF-8 book's characters without a CP932 form ride in codes of the
  // user-defined area, which the conversions to UTF-8 give back while this
  // compile's area is current: until the next compile.
  struct t_diagnostic {
    n_compiler::e_diagnostic_kind kind = n_compiler::diagnostic_error;
    std::uint32_t line = 0;    // from 1; 0: none
    std::uint32_t column = 0;  // in characters from 1; 0: none
    n_character::t_string text;
    std::uint16_t code = 0;  // the catalogue's code of the message; 0: none
  };

  // Compiles length bytes of UTF-8 (an editor's text, without a BOM) as the
  // document at path (CP932, absolute, on the system's splitter) would be
  // compiled, then runs the story checks when no error was reported.
  // The book's encoding is the file's where it has a non-ASCII byte, else the
  // text's: UTF-8 with a non-ASCII character, or as the page template says.
  // A Shift_JIS book is read in its CP932 form (a character without one as
  // the substitute, as saving it would lose it).
  void compile(const char* path, const char* utf8, std::uint32_t length);
  // Compiles the document saved at path (CP932, absolute, on the system's
  // splitter) as yqtbc compiles it, its bytes read whole first, so that the
  // pages' texts are read again from them; without the story checks.
  // Refused when it cannot be opened or is no book (the line that says so is
  // shown).
  e_begin compile_document(const char* path);

  const n_frame::t_array<t_diagnostic>& diagnostics() const { return m_diagnostics; }
  // The book of the last compile, composed as far as the compile got; none
  // before the first.
  const QTBbook* book() const { return compiler() ? compiler()->book() : nullptr; }

  void put_warning(std::uint32_t line, std::uint32_t column) override { keep(n_compiler::diagnostic_warning, line, column); }
  void put_error(std::uint32_t line, std::uint32_t column) override { keep(n_compiler::diagnostic_error, line, column); }
  void put_internal_error(std::uint32_t line) override { keep(n_compiler::diagnostic_internal_error, line, 0); }

  n_frame::t_input* source_stream() override { return &m_input; }
  // Looks at the picture as a copy would, and reports what a copy would.
  bool copy_used_file(n_files::t_path& destination, n_files::t_path& source, bool always) override;
  // Fills nothing on disk: the page is dropped.
  bool save_file(n_frame::t_array_output&, n_files::t_path&) override;

 protected:
  void show(const char*, bool) override {}
  // compile_document: the bytes of the document just opened, into memory.
  void compile_opened() override;

 private:
  void keep(n_compiler::e_diagnostic_kind kind, std::uint32_t line, std::uint32_t column);
  // The encoding the document's compile would take for this text.
  n_files::e_book_encoding encoding_of(const char* utf8, std::uint32_t length);

  n_frame::t_array<t_diagnostic> m_diagnostics;
  n_frame::t_array<unsigned char> m_cp932;  // a Shift_JIS book's text as the reader takes it, or a document's bytes
  n_frame::t_memory_input m_input;
  bool m_from_file = false;  // compile_document: the document's file is read whole when opened
};
