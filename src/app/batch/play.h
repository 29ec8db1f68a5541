// yqtbc --play: the book compiled in memory, nothing written, and played in
// the terminal by the links its site has (QTBpageView).
#pragma once

#include <cstdio>

#include "app/batch/options.h"

namespace n_app::n_batch {

// Compiles options.file in memory and plays it from its first page: each
// page on out (its heading, the name, the text in its brackets, the
// picture's name), then its choices and links numbered; the answers come
// from in, one a line: a number, b (back), r (restart) or q (quit). With in
// and out a terminal that takes control sequences, in colours with the
// screen cleared for every page; otherwise plainly, each answer repeated
// after its prompt, so that the output is the transcript of a path.
// Exit status: 0 once played (q or the end of the input); 1 when the book
// has errors (its warnings and errors and the verdict are printed, nothing
// is played); 2 when FILE cannot be opened or is no book (the line that
// says so).
int play_book(const t_batch_options& options, std::FILE* in, std::FILE* out);

}  // namespace n_app::n_batch
