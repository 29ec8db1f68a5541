// The catalogue of every message the system shows (catalogue.def lists them
// all): each message's code, name, kind and texts in Japanese and English,
// the language messages are shown in, and the texts with their arguments.
#pragma once

#include <cstdint>

#include "frame/text_stream.h"
#include "frame/tstring.h"

namespace n_messages {

enum e_message : std::uint16_t {
#define YQ_MESSAGE(code, name, kind, japanese, english) name,
#include "messages/catalogue.def"
#undef YQ_MESSAGE
  message_count
};

// How the console shows a message; text: shown elsewhere (a button, a line
// on standard error, a form around another message).
enum e_kind : std::uint8_t { kind_status, kind_line, kind_phase, kind_warning, kind_error, kind_internal, kind_text };
enum e_language : std::uint8_t { japanese, english };
// CP932: what the compile and the console hold; UTF-8: what the OS is given.
enum e_charset : std::uint8_t { cp932, utf8 };

std::uint16_t code(e_message message);
// The English name: "duplicate_label".
const char* name(e_message message);
e_kind kind(e_message message);
// The text with its {parameters}.
const char* pattern(e_message message, e_language language, e_charset charset = cp932);
// "YQ2031" and its NUL.
void code_text(std::uint16_t code, char (&out)[8]);
inline void code_text(e_message message, char (&out)[8]) { code_text(code(message), out); }
// The message of a code as written: "YQ2031", "yq2031" or "2031"; true when one has it.
bool found_code(const char* written, e_message& found);
// The message whose code is nearest what was written: the fewest digits
// changed, added, removed or swapped, then the nearest number.
e_message nearest_code(const char* written);

// The language of every message; Japanese until a program sets it.
e_language language();
void set_language(e_language language);

// A message's arguments, copied in the order the names first appear in its
// Japanese text; what does not fit is cut.
class t_arguments {
 public:
  static constexpr std::uint32_t k_most = 8;
  static constexpr std::uint32_t k_room = 1024;  // their bytes with a NUL each

  t_arguments& add(const char* text);
  t_arguments& add(std::uint32_t number);
  // In hexadecimal with capital letters, at least width digits.
  t_arguments& add_hex(std::uint32_t value, std::uint32_t width);

  std::uint32_t count() const { return m_count; }
  // The index-th argument; "" beyond the last.
  const char* at(std::uint32_t index) const { return index < m_count ? m_bytes + m_start[index] : ""; }

 private:
  char* room(std::uint32_t& left);
  void added(std::uint32_t length);

  char m_bytes[k_room];
  std::uint16_t m_start[k_most];
  std::uint32_t m_used = 0;
  std::uint32_t m_count = 0;
};

// Writes text with each {name} replaced by the argument at the place that
// name first takes among the names of reference (nothing for a missing
// one); a CP932 text's double-byte characters are never taken for braces.
void expand_text(n_frame::t_text_stream& out, const char* text, const char* reference, e_charset charset,
                 const char* const* arguments, std::uint32_t count);
// The same for a message's text in language, its Japanese text the reference.
void expand(n_frame::t_text_stream& out, e_message message, const t_arguments& arguments, e_language language,
            e_charset charset);
void expand(n_frame::t_text_stream& out, e_message message, const char* const* arguments, std::uint32_t count,
            e_language language, e_charset charset);

// A text without arguments in the language of every message, CP932 (a
// button's label: the window shows CP932).
inline const char* text(e_message message) { return pattern(message, language(), cp932); }
// The message with its arguments into out, in the language of every message.
void format(n_character::t_string& out, e_message message, const t_arguments& arguments, e_charset charset);

// The language a locale names, or none: Japanese for ja and ja_JP.UTF-8 and
// the like, and for C and POSIX (with or without a code set); English for
// every other language; none for an unset or empty name.
enum class e_locale_language { none, japanese, english };
e_locale_language locale_language(const char* locale);
// The rule: the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty decides; none of them: the system's (Japanese on POSIX, the user's
// interface language on Windows).
e_language language_of(const char* lc_all, const char* lc_messages, const char* lang, e_language system);
// The rule on the process's environment.
e_language environment_language();
// The system's language when no locale variable names one.
e_language system_language();
// "ja" or "en", letters of either case; true when it is neither.
bool parse_language_failed(const char* name, e_language& out);

}  // namespace n_messages
