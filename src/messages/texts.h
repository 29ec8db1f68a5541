// The texts of the catalogue, compiled twice from catalogue.def: once with
// CP932 as the execution character set, once with UTF-8.
#pragma once

#include "messages/catalogue.h"

namespace n_messages {

// Per message: the Japanese text, then the English one.
extern const char* const g_texts_cp932[message_count][2];
extern const char* const g_texts_utf8[message_count][2];

}  // namespace n_messages
