// The catalogue's codes, names and kinds, the language, and the expansion of a text's parameters.
#include "messages/catalogue.h"

#include "frame/characters.h"
#include "frame/text.h"
#include "messages/texts.h"

namespace n_messages {

namespace {

struct l_entry {
  std::uint16_t code;
  const char* name;
  e_kind kind;
};

constexpr l_entry k_entries[] = {
#define YQ_MESSAGE(code, name, kind, japanese, english) {code, #name, kind_##kind},
#include "messages/catalogue.def"
#undef YQ_MESSAGE
};
static_assert(sizeof k_entries / sizeof k_entries[0] == message_count);

constexpr bool codes_unique() {
  for (std::uint32_t i = 0; i < message_count; ++i) {
    if (k_entries[i].code < 1000 || k_entries[i].code > 9999) return false;
    for (std::uint32_t j = i + 1; j < message_count; ++j) {
      if (k_entries[i].code == k_entries[j].code) return false;
    }
  }
  return true;
}
static_assert(codes_unique(), "every message has a code of four digits of its own");

e_language g_language = japanese;

bool name_byte(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// The length of the parameter "{name}" at text, 0 when there is none.
std::uint32_t parameter_length(const char* text) {
  if (text[0] != '{' || !name_byte(text[1])) return 0;
  std::uint32_t n = 1;
  while (name_byte(text[n])) ++n;
  return text[n] == '}' ? n + 1 : 0;
}

// Calls found(at, length) for each parameter of text, length with both braces;
// a CP932 text's double-byte characters are stepped over whole.
template <class F>
void each_parameter(const char* text, e_charset charset, F found) {
  for (const char* at = text; *at;) {
    std::uint32_t length = parameter_length(at);
    if (length > 0) {
      found(at, length);
      at += length;
    } else {
      at += charset == cp932 ? n_character::cp932_width(at) : 1;
    }
  }
}

bool same_bytes(const char* a, const char* b, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The index of the parameter among the names of reference in order of
// first appearance; k_most when it is not there.
std::uint32_t parameter_index(const char* reference, e_charset charset, const char* name, std::uint32_t length) {
  const char* names[t_arguments::k_most];
  std::uint32_t lengths[t_arguments::k_most];
  std::uint32_t count = 0;
  std::uint32_t index = t_arguments::k_most;
  each_parameter(reference, charset, [&](const char* at, std::uint32_t n) {
    if (index != t_arguments::k_most) return;
    std::uint32_t k = 0;
    while (k < count && !(lengths[k] == n && same_bytes(names[k], at, n))) ++k;
    if (k == count) {
      if (count == t_arguments::k_most) return;
      names[count] = at;
      lengths[count] = n;
      ++count;
    }
    if (n == length && same_bytes(at, name, n)) index = k;
  });
  return index;
}

// The digits of a written code, after an optional "YQ" of either case.
const char* code_digits(const char* written) {
  if (!written) return "";
  if ((written[0] == 'Y' || written[0] == 'y') && (written[1] == 'Q' || written[1] == 'q')) return written + 2;
  return written;
}

void digits_of(std::uint16_t code, char (&out)[5]) {
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<char>('0' + code % 10);
    code = static_cast<std::uint16_t>(code / 10);
  }
  out[4] = 0;
}

}  // namespace

std::uint16_t code(e_message message) { return message < message_count ? k_entries[message].code : 0; }

const char* name(e_message message) { return message < message_count ? k_entries[message].name : ""; }

e_kind kind(e_message message) { return message < message_count ? k_entries[message].kind : kind_text; }

const char* pattern(e_message message, e_language language, e_charset charset) {
  if (message >= message_count) return "";
  return (charset == utf8 ? g_texts_utf8 : g_texts_cp932)[message][language == english ? 1 : 0];
}

void code_text(std::uint16_t code, char (&out)[8]) {
  char digits[5];
  digits_of(code, digits);
  out[0] = 'Y';
  out[1] = 'Q';
  for (int i = 0; i < 5; ++i) out[2 + i] = digits[i];
  out[7] = 0;
}

bool found_code(const char* written, e_message& found) {
  const char* digits = code_digits(written);
  for (std::uint32_t i = 0; i < message_count; ++i) {
    char own[5];
    digits_of(k_entries[i].code, own);
    if (n_character::text_same(digits, own)) {
      found = static_cast<e_message>(i);
      return true;
    }
  }
  return false;
}

e_message nearest_code(const char* written) {
  const char* digits = code_digits(written);
  bool numeric = *digits != 0;
  std::uint32_t value = 0;
  for (const char* d = digits; *d; ++d) {
    if (*d < '0' || *d > '9' || value > 100000) {
      numeric = false;
      break;
    }
    value = value * 10 + static_cast<std::uint32_t>(*d - '0');
  }
  e_message best = static_cast<e_message>(0);
  std::uint32_t best_distance = UINT32_MAX, best_gap = UINT32_MAX;
  for (std::uint32_t i = 0; i < message_count; ++i) {
    char own[5];
    digits_of(k_entries[i].code, own);
    std::uint32_t distance = n_character::text_distance(digits, own, UINT32_MAX - 1);
    std::uint32_t code_value = k_entries[i].code;
    std::uint32_t gap = !numeric ? 0 : value > code_value ? value - code_value : code_value - value;
    if (distance < best_distance || (distance == best_distance && gap < best_gap)) {
      best = static_cast<e_message>(i);
      best_distance = distance;
      best_gap = gap;
    }
  }
  return best;
}

e_language language() { return g_language; }

void set_language(e_language language) { g_language = language; }

char* t_arguments::room(std::uint32_t& left) {
  left = m_count < k_most && m_used < k_room ? k_room - m_used : 0;
  return m_bytes + m_used;
}

void t_arguments::added(std::uint32_t length) {
  m_start[m_count++] = static_cast<std::uint16_t>(m_used);
  m_used += length + 1;
}

t_arguments& t_arguments::add(const char* text) {
  std::uint32_t left = 0;
  char* at = room(left);
  if (left == 0) return *this;
  std::uint32_t length = 0;
  for (; text && text[length] && length + 1 < left; ++length) at[length] = text[length];
  at[length] = 0;
  added(length);
  return *this;
}

t_arguments& t_arguments::add(std::uint32_t number) {
  char digits[16];
  n_frame::t_bounded_buffer buffer{digits, sizeof digits, digits};
  n_frame::format_unsigned(buffer, number, n_frame::digit_table, 10);
  return add(digits);
}

t_arguments& t_arguments::add_hex(std::uint32_t value, std::uint32_t width) {
  char digits[16];
  n_frame::t_bounded_buffer buffer{digits, sizeof digits, digits};
  n_frame::format_unsigned(buffer, value, n_frame::digit_table, 16);
  std::uint32_t length = static_cast<std::uint32_t>(n_character::text_len(digits));
  char padded[32];
  std::uint32_t zeros = width > length && width < 16 ? width - length : 0;
  for (std::uint32_t i = 0; i < zeros; ++i) padded[i] = '0';
  for (std::uint32_t i = 0; i <= length; ++i) padded[zeros + i] = digits[i];
  return add(padded);
}

void expand_text(n_frame::t_text_stream& out, const char* text, const char* reference, e_charset charset,
                 const char* const* arguments, std::uint32_t count) {
  const char* run = text;
  each_parameter(text, charset, [&](const char* at, std::uint32_t length) {
    out.write_bytes(run, static_cast<std::uint32_t>(at - run));
    std::uint32_t index = parameter_index(reference, charset, at, length);
    if (index < count && arguments[index]) out.write_text(arguments[index]);
    run = at + length;
  });
  out.write_text(run);
}

void expand(n_frame::t_text_stream& out, e_message message, const char* const* arguments, std::uint32_t count,
            e_language language, e_charset charset) {
  expand_text(out, pattern(message, language, charset), pattern(message, japanese, charset), charset, arguments, count);
}

void expand(n_frame::t_text_stream& out, e_message message, const t_arguments& arguments, e_language language,
            e_charset charset) {
  const char* pieces[t_arguments::k_most];
  for (std::uint32_t i = 0; i < arguments.count(); ++i) pieces[i] = arguments.at(i);
  expand(out, message, pieces, arguments.count(), language, charset);
}

namespace {

// Appends every write to a string.
class t_string_output : public n_frame::t_output {
 public:
  explicit t_string_output(n_character::t_string& text) : m_text(text) {}
  std::int32_t write(const void* bytes, std::uint32_t count) override {
    if (count == 0) return -1;
    char block[256];
    const char* from = static_cast<const char*>(bytes);
    for (std::uint32_t done = 0; done < count;) {
      std::uint32_t part = count - done < sizeof block - 1 ? count - done : static_cast<std::uint32_t>(sizeof block - 1);
      for (std::uint32_t i = 0; i < part; ++i) block[i] = from[done + i];
      block[part] = 0;
      m_text.append(block);
      done += part;
    }
    return static_cast<std::int32_t>(count);
  }

 private:
  n_character::t_string& m_text;
};

}  // namespace

void format(n_character::t_string& out, e_message message, const t_arguments& arguments, e_charset charset) {
  out.assign("");
  t_string_output device(out);
  n_frame::t_text_stream stream(&device);
  expand(stream, message, arguments, language(), charset);
}

}  // namespace n_messages
