// yqtbc's own lines from the catalogue.
#include "app/batch/notes.h"

#include "system/terminal.h"

namespace n_app::n_batch {

void utf8_text(n_character::t_string& out, n_messages::e_message message, const n_messages::t_arguments& arguments) {
  n_messages::format(out, message, arguments, n_messages::utf8);
}

void say(std::FILE* stream, n_messages::e_message message, const n_messages::t_arguments& arguments) {
  n_character::t_string text;
  utf8_text(text, message, arguments);
  n_system::print_text(stream, "%s\n", text.text());
}

void complain(std::FILE* stream, n_messages::e_message message, const n_messages::t_arguments& arguments) {
  n_character::t_string text;
  utf8_text(text, message, arguments);
  n_system::print_text(stream, "yqtbc: %s\n", text.text());
}

}  // namespace n_app::n_batch
