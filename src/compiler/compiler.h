// QTBcompiler: the abstract base of every converter. It runs a compile on a
// cooperative thread: reads the source document line by line into a book,
// composes the chapters, checks the labels and hands the book to the
// converter's output.
#pragma once

#include <cstdint>

#include "compiler/book.h"
#include "compiler/document_lines.h"
#include "compiler/host.h"
#include "compiler/lines.h"
#include "files/codepage.h"
#include "frame/c_file.h"
#include "frame/user_area.h"
#include "task/channel.h"

using n_compiler::t_line;

// The text lines of a book's pages, read again from their document as the
// reader read them (a page keeps where its lines lie, not its text).
class QTBpageTexts {
 public:
  virtual ~QTBpageTexts() = default;
  // The text lines of page, trimmed, for text(i) below text_count(). True
  // when the document no longer holds them (an internal error is reported).
  virtual bool read_texts_failed(const QTBpage& page) = 0;
  virtual std::uint32_t text_count() const = 0;
  virtual const char* text(std::uint32_t index) const = 0;
};

class QTBcompiler : public n_process::t_compile_channel,
                    public n_compiler::t_piece_handler,
                    public n_compiler::t_line_source,
                    public n_compiler::t_piece_splitter,
                    public QTBpageTexts {
 public:
  explicit QTBcompiler(QTBhost* host);
  ~QTBcompiler() override;

  // The thread body: the whole compile.
  void execute() override;
  // An exception that escaped the compile is shown as an internal error.
  void escaped(int kind) override;

  // Converter hooks.
  virtual std::int32_t prepare() = 0;
  // What becomes of a property by its name: refused (an error), stored, or
  // ignored (a warning, with a likely name from similar_property).
  enum class e_property_answer { refuse, store, ignore };
  virtual e_property_answer recognise_property(const char* name, std::uint32_t line) = 0;
  // A known property that an unrecognised name is likely a typo of, or null.
  virtual const char* similar_property(const char*) { return nullptr; }
  // What the composition does at a page: stops, keeps it in the chapter
  // being filled, or starts a new chapter with it.
  enum class e_page_answer { stop, same_chapter, new_chapter };
  virtual e_page_answer check_page(QTBpage& page) = 0;
  virtual void output(QTBbook& book) = 0;

  t_line* handle_piece(t_line* state, QTBmonitor* monitor, t_line* piece) override;
  t_line* end_of_document(t_line* state, QTBmonitor* monitor) override;
  bool next_line(t_line* line, QTBmonitor* monitor) override;
  std::uint32_t classify(const t_line& line, std::uint32_t index) override;

  bool read_texts_failed(const QTBpage& page) override;
  std::uint32_t text_count() const override { return m_text_ends.count(); }
  const char* text(std::uint32_t index) const override;
  // The bytes of text(index), its end left out.
  std::uint32_t text_length(std::uint32_t index) const {
    return m_text_ends[index] - (index == 0 ? 0 : m_text_ends[index - 1] + 1);
  }

  QTBhost* host() const { return m_host; }
  QTBbook* book() const { return m_book.target(); }
  // Whether every page of the book was placed in its chapter: the story of
  // such a book can be told, errors or not.
  bool composed() const { return m_composed; }

 private:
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
  bool place_page_failed(QTBpage& page);
  // The second phase: every jump and choice against its chapter's labels; true when errors were reported.
  bool check_labels_failed();
  // Reports each jump or choice of page that names no label of chapter.
  void check_page_labels(QTBchapter& chapter, QTBpage& page);
  // The error of a jump or choice at line whose label its chapter lacks: the
  // chapter that holds the label, or a label of its own chapter close to it.
  void report_missing_label(const QTBchapter& chapter, const char* label, std::uint32_t line);
  // The label of a page of chapter within a small edit distance of label, or null.
  static const char* similar_label(const QTBchapter& chapter, const char* label);
  t_line* store_property(t_line* state, std::uint32_t line, std::uint32_t pieces);
  void store_label(std::uint32_t line, std::uint32_t pieces);
  void store_jump(std::uint32_t line, std::uint32_t pieces);
  // Splits fields[1] at its first "=" into the scratch name and value; whether the name is not empty.
  bool split_field_named(bool& has_value);
  // Whether the document is as it was read (its size and change times); a
  // changed one is an internal error, reported once.
  bool document_changed();
  void report_changed();
  // The document's file, when its bytes come from one (not from memory).
  const n_frame::t_file_stream* source_file() const;

  QTBhost* m_host;
  QTBbook::t_pointer m_book;
  std::uint32_t m_pieces = 0;  // pieces of the current line kept in m_fields, 0..3
  bool m_in_comment = false;   // the current line is a comment: its pieces are skipped
  bool m_skipped = false;      // the current line was reported and is skipped
  bool m_composed = false;     // every page is in its chapter
  t_line m_line;
  t_line m_fields[4];
  QTBpageDraft m_page;                 // the page being read
  bool m_in_page = false;              // a page is being read
  n_compiler::t_document_lines m_lines;  // the document's lines, in order
  std::uint64_t m_line_start = 0;      // where the line just read lies in the document
  std::uint64_t m_line_end = 0;
  n_frame::t_user_area m_area;         // the codes of a UTF-8 book's characters without a CP932 form
  n_files::t_fault_log m_line_log;     // the faults of the line just read (a UTF-8 book)
  bool m_area_full_reported = false;   // a character found the user-defined area full
  n_frame::t_file_stamp m_stamp;       // the document as it was read
  bool m_stamped = false;
  bool m_change_reported = false;
  // The text lines of the page read last by read_texts_failed.
  n_compiler::t_document_lines m_again;
  bool m_again_attached = false;
  n_frame::t_array<char> m_texts;
  n_frame::t_array<std::uint32_t> m_text_ends;  // where each text ends in m_texts
};
