// POSIX: without a locale variable, the messages are Japanese, as they always were.
#include "messages/catalogue.h"

namespace n_messages {

e_language system_language() { return japanese; }

}  // namespace n_messages
