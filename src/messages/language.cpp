// The language of the messages: --lang, the locale's variables, the system's.
#include <cstdlib>
#include <initializer_list>

#include "frame/characters.h"
#include "frame/text.h"
#include "messages/catalogue.h"

namespace n_messages {

namespace {

// Whether locale begins with the word name, ended by its end, "_", "." or "@".
bool names(const char* locale, const char* name) {
  std::size_t length = n_character::text_len(name);
  if (!n_character::begins_folded(locale, n_character::text_len(locale), name)) return false;
  char after = locale[length];
  return after == 0 || after == '_' || after == '.' || after == '@';
}

}  // namespace

e_locale_language locale_language(const char* locale) {
  if (!locale || !*locale) return e_locale_language::none;
  if (names(locale, "ja") || names(locale, "c") || names(locale, "posix")) return e_locale_language::japanese;
  return e_locale_language::english;
}

e_language language_of(const char* lc_all, const char* lc_messages, const char* lang, e_language system) {
  for (const char* locale : {lc_all, lc_messages, lang}) {
    switch (locale_language(locale)) {
      case e_locale_language::japanese: return japanese;
      case e_locale_language::english: return english;
      case e_locale_language::none: break;
    }
  }
  return system;
}

e_language environment_language() {
  return language_of(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"), system_language());
}

bool parse_language_failed(const char* name, e_language& out) {
  if (!name) return true;
  if (n_character::same_folded(name, "ja")) {
    out = japanese;
    return false;
  }
  if (n_character::same_folded(name, "en")) {
    out = english;
    return false;
  }
  return true;
}

}  // namespace n_messages
