// Line-oriented reading: the three roles a reading is made of (a source of
// lines, a splitter that cuts a line into pieces, a handler that receives the
// pieces) and parse_lines, the generic routine that drives them.
#pragma once

#include <cstdint>

#include "compiler/monitor.h"

namespace n_compiler {

// One line or piece of text with its line number in the document (from 1):
// the bytes where the source keeps them, valid until it reads the next line.
// A line's text is terminated at its end; a piece is the part of it that its
// length says (the rest of a line is terminated with it).
struct t_line {
  char* text = nullptr;
  std::uint32_t length = 0;
  std::uint32_t number = 0;
};

// Receives the pieces of each line. A state is the handler's line object;
// returning none ends the reading.
class t_piece_handler {
 public:
  virtual ~t_piece_handler() = default;
  // A piece of the state's line, or none at the end of the line.
  virtual t_line* handle_piece(t_line* state, QTBmonitor* monitor, t_line* piece) = 0;
  // Without a state: starts a document and answers the initial state.
  // With a state: finishes the document.
  virtual t_line* end_of_document(t_line* state, QTBmonitor* monitor) = 0;
};

class t_line_source {
 public:
  virtual ~t_line_source() = default;
  // Reads the next line into line (none: only prepare); true at the end of the input.
  virtual bool next_line(t_line* line, QTBmonitor* monitor) = 0;
};

class t_piece_splitter {
 public:
  virtual ~t_piece_splitter() = default;
  // None: resets the piece index. Otherwise takes the next classify(line,
  // index) bytes (all of them for a length beyond the text) from the front of
  // the line's text as piece() and answers it; none when the text is empty
  // or the length is 0. Nothing is copied: the line's text moves past them.
  virtual t_line* next_piece(t_line* line, QTBmonitor* monitor);
  // Called once before the first line; does nothing here.
  virtual void begin(QTBmonitor* monitor);
  // Length of piece number index (from 0) of what is left of line; 0 ends the line.
  virtual std::uint32_t classify(const t_line& line, std::uint32_t index) = 0;

  const t_line& piece() const { return m_piece; }
  std::uint32_t piece_index() const { return m_index; }

 protected:
  t_line m_piece;           // the piece taken last
  std::uint32_t m_index = 0;  // pieces taken from the current line so far
};

// Reads every line from source, cut by splitter, into handler; asks the
// monitor (may be none) after every step. Answers the final state, or none
// when the reading was ended or aborted.
t_line* parse_lines(t_piece_handler* handler, t_line_source* source, t_piece_splitter* splitter,
                    QTBmonitor* monitor);

}  // namespace n_compiler
