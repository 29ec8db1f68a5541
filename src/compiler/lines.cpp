// parse_lines: the reading loop that cuts each line into pieces and hands them over.
#include "compiler/lines.h"


namespace n_compiler {

namespace {

bool aborted(QTBmonitor* monitor) { return monitor && monitor->aborted(); }

}  // namespace

t_line* t_piece_splitter::next_piece(t_line* line, QTBmonitor*) {
  if (!line) {
    m_index = 0;
    return nullptr;
  }
  if (!line->text || line->length == 0) return nullptr;
  std::uint32_t k = classify(*line, m_index);
  ++m_index;
  if (k == 0) return nullptr;
  if (k > line->length) k = line->length;
  m_piece.text = line->text;
  m_piece.length = k;
  line->text += k;
  line->length -= k;
  return &m_piece;
}

void t_piece_splitter::begin(QTBmonitor*) {}

t_line* parse_lines(t_piece_handler* handler, t_line_source* source, t_piece_splitter* splitter,
                    QTBmonitor* monitor) {
  if (source->next_line(nullptr, monitor)) return nullptr;
  if (aborted(monitor)) return nullptr;
  splitter->begin(monitor);
  if (aborted(monitor)) return nullptr;
  t_line* state = handler->end_of_document(nullptr, monitor);
  if (!state) return nullptr;
  if (aborted(monitor)) return nullptr;
  for (std::uint32_t n = 1;; ++n) {
    // The handler may answer another line object after each piece, so the number is set anew for
    // each line.
    state->number = n;
    if (source->next_line(state, monitor) || aborted(monitor)) break;
    splitter->next_piece(nullptr, monitor);
    if (aborted(monitor)) return nullptr;
    for (;;) {
      t_line* piece = splitter->next_piece(state, monitor);
      if (aborted(monitor)) return nullptr;
      if (!piece) {
        // The null piece marks the end of the line, also for an empty line, which yields no other
        // piece.
        state = handler->handle_piece(state, monitor, nullptr);
        break;
      }
      piece->number = state->number;
      state = handler->handle_piece(state, monitor, piece);
      if (!state) return nullptr;
    }
    if (!state) return nullptr;
  }
  if (!aborted(monitor)) handler->end_of_document(state, monitor);
  return state;
}

}  // namespace n_compiler
