// Windows: without a locale variable, the user's interface language decides.
#include <windows.h>

#include "messages/catalogue.h"

namespace n_messages {

e_language system_language() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? japanese : english;
}

}  // namespace n_messages
