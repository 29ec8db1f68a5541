// QTBcompiler: the abstract base of every converter. It runs a compile on a
// cooperative thread: reads the source document line by line into a book,
// composes the chapters, checks the labels and hands the book to the
// converter's output.
#pragma once

#include <cstdint>

#include "compiler/book.h"
#include "compiler/host.h"
#include "compiler/lines.h"
#include "files/cp932_input.h"
#include "frame/text_stream.h"
#include "task/channel.h"

using n_compiler::t_line;

class QTBcompiler : public n_process::t_compile_channel,
                    public n_compiler::t_piece_handler,
                    public n_compiler::t_line_source,
                    public n_compiler::t_piece_splitter {
 public:
  explicit QTBcompiler(QTBhost* host);
  ~QTBcompiler() override;

  // The thread body: the whole compile.
  void execute() override;
  // An exception that escaped the compile is shown as an internal error.
  void escaped(int kind) override;

  // Converter hooks.
  virtual std::int32_t prepare() = 0;
  // Negative refuses the name, 0 stores the property, positive ignores it.
  virtual std::int32_t recognise_property(const char* name, std::uint32_t line) = 0;
  // A known property that an unrecognised name is likely a typo of, or null.
  virtual const char* similar_property(const char*) { return nullptr; }
  // Negative stops the composition, positive starts a new chapter at the page.
  virtual std::int32_t check_page(QTBpage& page) = 0;
  virtual void output(QTBbook& book) = 0;

  t_line* handle_piece(t_line* state, QTBmonitor* monitor, t_line* piece) override;
  t_line* end_of_document(t_line* state, QTBmonitor* monitor) override;
  bool next_line(t_line* line, QTBmonitor* monitor) override;
  std::uint32_t classify(const t_line& line, std::uint32_t index) override;

  QTBhost* host() const { return m_host; }
  QTBbook* book() const { return m_book.target(); }

 private:
  // What the reader reads the document from.
  n_frame::t_input* document();
  // The messages of a line just read: the cut, then each fault of its
  // encoding with its column (none on a comment line).
  void report_line(std::uint32_t number, bool cut, bool comment);
  // Adds the page being read to the book; true when memory ran out (an internal error).
  bool end_page_failed();
  // Composes the chapters, checks the labels and, with no error, calls output.
  void compose();
  // The first phase: every page into its chapter, then the counts; true when the compile must end.
  bool compose_chapters_failed();
  // One page of the first phase; true when the compile must end.
  bool place_page_failed(QTBpage::t_pointer& page);
  // The second phase: every jump and choice against its chapter's labels; true when errors were reported.
  bool check_labels_failed();
  // Reports each jump or choice of page that names no label of chapter.
  void check_page_labels(QTBchapter& chapter, QTBpage& page);
  // The error of a jump or choice at line whose label its chapter lacks.
  void report_missing_label(const char* label, std::uint32_t line);
  t_line* store_property(t_line* state, std::uint32_t line, std::uint32_t pieces);
  void store_label(std::uint32_t line, std::uint32_t pieces);
  void store_jump(std::uint32_t line, std::uint32_t pieces);
  // Splits fields[1] at its first "=" into the scratch name and value; whether the name is not empty.
  bool split_field_named(bool& has_value);

  QTBhost* m_host;
  QTBbook::t_pointer m_book;
  std::uint32_t m_pieces = 0;  // pieces of the current line kept in m_fields, 0..3
  bool m_in_comment = false;   // the current line is a comment: its pieces are skipped
  t_line m_line;
  t_line m_fields[4];
  QTBpage::t_pointer m_page;
  n_files::t_cp932_input m_cp932;  // the document of a UTF-8 book
  n_frame::t_array<n_files::t_char_fault> m_line_faults;  // those of the line just read
  bool m_area_full_reported = false;  // a character found the user-defined area full
  n_frame::t_line_reader m_reader;  // the lines of the document
};
