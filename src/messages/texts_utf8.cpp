// The catalogue's texts in UTF-8 (this file is compiled with -fexec-charset=UTF-8).
#include "messages/texts.h"

namespace n_messages {

const char* const g_texts_utf8[message_count][2] = {
#define YQ_MESSAGE(code, name, kind, japanese, english) {japanese, english},
#include "messages/catalogue.def"
#undef YQ_MESSAGE
};

}  // namespace n_messages
