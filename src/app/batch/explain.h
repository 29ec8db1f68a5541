// yqtbc --explain CODE: a message's entry of the format guide, in the
// language of every message, from the guides the program carries.
#pragma once

#include <cstdio>

#include "frame/tstring.h"

namespace n_app::n_batch {

// The guides as built into the program (docs/format.md and docs/format.en.md).
extern const char g_guide_japanese[];
extern const char g_guide_english[];

// Writes the entry of the message whose code is written (YQ2031, yq2031 or
// 2031) to out and answers 0; an unknown code is a usage error naming the
// nearest code on err, 2.
int explain_message(const char* written, std::FILE* out, std::FILE* err);

// The entry of code as the terminal shows it: its heading "YQ2031 name",
// the text without Markdown's code marks, an example indented by four
// spaces. Empty when the guide has none.
void explained_entry(n_character::t_string& out, const char* guide, const char* code);

}  // namespace n_app::n_batch
