// yqtbc's own lines, from the catalogue in the language of every message, in
// UTF-8 with their line feed: the arguments are OS texts (UTF-8) as they are.
#pragma once

#include <cstdio>

#include "frame/tstring.h"
#include "messages/catalogue.h"

namespace n_app::n_batch {

// The message as it is: a line of what yqtbc did (the files --init wrote).
void say(std::FILE* stream, n_messages::e_message message,
         const n_messages::t_arguments& arguments = n_messages::t_arguments());
// The message after "yqtbc: ": a problem of yqtbc's own, on standard error.
void complain(std::FILE* stream, n_messages::e_message message,
              const n_messages::t_arguments& arguments = n_messages::t_arguments());
// The message's UTF-8 text into out.
void utf8_text(n_character::t_string& out, n_messages::e_message message,
               const n_messages::t_arguments& arguments = n_messages::t_arguments());

}  // namespace n_app::n_batch
