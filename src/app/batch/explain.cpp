// --explain: a message's entry of the guide in the language of every message.
#include "app/batch/explain.h"

#include <cstring>
#include <initializer_list>

#include "app/batch/notes.h"
#include "app/batch/options.h"
#include "messages/catalogue.h"
#include "system/terminal.h"

namespace n_app::n_batch {

namespace {

using n_character::t_string;

// Where the line that starts at line ends (its line feed, or the text's end).
const char* line_end(const char* line) {
  const char* end = std::strchr(line, '\n');
  return end ? end : line + std::strlen(line);
}

bool starts_with(const char* line, const char* prefix) { return std::strncmp(line, prefix, std::strlen(prefix)) == 0; }

// A heading of an entry, a group or a section ends the entry.
bool heading(const char* line) { return line[0] == '#'; }

void append_piece(t_string& out, const char* from, const char* to) {
  t_string piece;
  piece.assign(from, static_cast<std::uint32_t>(to - from));
  out.append(piece.text());
}

// A line of the entry's text: its code marks taken away.
void append_plain(t_string& out, const char* from, const char* to) {
  for (const char* run = from; run < to;) {
    const char* mark = run;
    while (mark < to && *mark != '`') ++mark;
    append_piece(out, run, mark);
    run = mark < to ? mark + 1 : to;
  }
}

}  // namespace

void explained_entry(t_string& out, const char* guide, const char* code) {
  out.assign("");
  t_string wanted("#### ");
  wanted.append(code);
  wanted.append(" ");
  const char* line = guide;
  while (*line && !starts_with(line, wanted.text())) {
    const char* end = line_end(line);
    line = *end ? end + 1 : end;
  }
  if (!*line) return;
  // The heading: "YQ2031 duplicate_label".
  const char* end = line_end(line);
  append_plain(out, line + 5, end);
  out.append("\n");
  bool fenced = false;
  bool blank = false;
  for (line = *end ? end + 1 : end; *line; line = *end ? end + 1 : end) {
    end = line_end(line);
    if (!fenced && heading(line)) break;
    if (starts_with(line, "```")) {
      fenced = !fenced;
      continue;
    }
    if (line == end && !fenced) {
      blank = true;
      continue;
    }
    if (blank) out.append("\n");
    blank = false;
    if (fenced) {
      if (line != end) out.append("    ");
      append_piece(out, line, end);
    } else {
      append_plain(out, line, end);
    }
    out.append("\n");
  }
}

int explain_message(const char* written, std::FILE* out, std::FILE* err) {
  n_messages::e_message message;
  if (!n_messages::found_code(written, message)) {
    char nearest[8];
    n_messages::code_text(n_messages::nearest_code(written), nearest);
    t_string problem;
    utf8_text(problem, n_messages::unknown_code, n_messages::t_arguments().add(written).add(nearest));
    write_batch_usage_error(err, problem.text());
    return 2;
  }
  char code[8];
  n_messages::code_text(message, code);
  t_string entry;
  explained_entry(entry, n_messages::language() == n_messages::english ? g_guide_english : g_guide_japanese, code);
  if (entry.length() == 0) {
    // A guide without the entry still has the catalogue's texts.
    n_system::print_text(out, "%s %s\n", code, n_messages::name(message));
    for (n_messages::e_language language : {n_messages::japanese, n_messages::english}) {
      n_system::print_text(out, "%s\n", n_messages::pattern(message, language, n_messages::utf8));
    }
    return 0;
  }
  n_system::put_text(out, entry.text());
  return 0;
}

}  // namespace n_app::n_batch
