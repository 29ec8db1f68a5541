// The OS-neutral part of the code-page edge, on the layer's conversions.
#include "files/codepage.h"

#include "files/byte_checks.h"
#include "frame/text.h"

namespace n_files {

bool to_display_utf8_failed(n_character::t_string& out, const char* cp932) {
  return to_display_utf8_failed(out, cp932, static_cast<std::uint32_t>(n_character::text_len(cp932)));
}

bool to_display_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length) {
  std::uint32_t bad = 0;
  return cp932_to_utf8_failed(out, cp932, length, bad);
}

bool cp932_to_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length, std::uint32_t& bad) {
  return plain_cp932_to_utf8_failed(out, cp932, length, bad) || n_frame::restore_user_utf8_failed(out);
}

namespace {

void append(n_frame::t_array<unsigned char>& out, const void* bytes, std::uint32_t count) {
  out.insert(out.count(), static_cast<const unsigned char*>(bytes), count);  // a failure is thrown
}

}  // namespace

namespace {

// Adds the sequence of count bytes at bytes, one character at the log's count, as a fault.
void log_fault(t_fault_log& log, std::uint32_t kind, const unsigned char* bytes, std::uint32_t count) {
  std::uint32_t n = log.faults.count();
  t_char_fault* last = n > 0 ? &log.faults[n - 1] : nullptr;
  bool continues = last && kind == fault_invalid && last->kind == fault_invalid &&
                   last->column + last->span == log.characters;
  if (!continues) {
    log.faults.push_back(t_char_fault());  // a failure is thrown
    last = &log.faults[n];
    last->column = log.characters;
    last->kind = kind;
  }
  for (std::uint32_t i = 0; i < count; ++i, ++last->count) {
    if (last->count < sizeof last->bytes) last->bytes[last->count] = bytes[i];
  }
  ++last->span;
}

// The characters of valid UTF-8: the bytes that begin one.
std::uint32_t characters_of(const unsigned char* bytes, std::uint32_t length) {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < length; ++i) n += (bytes[i] & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::uint32_t utf8_code_point(const unsigned char* bytes, std::uint32_t count) {
  if (count == 0) return 0;
  if (count == 1) return bytes[0];
  std::uint32_t value = bytes[0] & (0x7Fu >> count);
  for (std::uint32_t i = 1; i < count; ++i) value = value << 6 | (bytes[i] & 0x3Fu);
  return value;
}

namespace {

// What becomes of a character without a CP932 form of its own.
enum class e_unmapped { substitute, user_code, reference };

// The index in the user-defined area of one of its own characters, else k_no_user_code.
std::uint32_t area_index(std::uint32_t code_point) {
  return code_point >= n_frame::k_user_first && code_point < n_frame::k_user_first + n_frame::k_user_codes
             ? code_point - n_frame::k_user_first
             : n_frame::k_no_user_code;
}

void append_user_code(n_frame::t_array<unsigned char>& out, std::uint32_t index) {
  unsigned char bytes[2];
  n_frame::user_code_bytes(index, bytes);
  append(out, bytes, sizeof bytes);
}

// "&#" code point ";"
void append_reference(n_frame::t_array<unsigned char>& out, std::uint32_t code_point) {
  char digits[16];
  std::uint32_t n = sizeof digits;
  digits[--n] = ';';
  do {
    digits[--n] = static_cast<char>('0' + code_point % 10);
    code_point /= 10;
  } while (code_point != 0);
  digits[--n] = '#';
  digits[--n] = '&';
  append(out, digits + n, sizeof digits - n);
}

bool holds_byte(const unsigned char* bytes, std::uint32_t length, unsigned char b) {
  for (std::uint32_t i = 0; i < length; ++i) {
    if (bytes[i] == b) return true;
  }
  return false;
}

// Appends the character of count valid bytes at in (beyond ASCII); 0, or the
// fault when it is appended as nothing.
std::uint32_t put_character(n_frame::t_array<unsigned char>& out, const unsigned char* in, std::uint32_t count,
                            e_unmapped unmapped, n_frame::t_user_area* area, n_character::t_string& form) {
  std::uint32_t code_point = utf8_code_point(in, count);
  std::uint32_t own = unmapped == e_unmapped::user_code ? area_index(code_point) : n_frame::k_no_user_code;
  std::uint32_t form_length = 0;
  std::uint32_t code = n_frame::k_no_user_code;
  if (own != n_frame::k_no_user_code) {
    code = area->own_code(own);
  } else if (!cp932_form_failed(form, form_length, reinterpret_cast<const char*>(in), count)) {
    append(out, form.chars(), form_length);
    return 0;
  } else if (unmapped == e_unmapped::reference) {
    append_reference(out, code_point);
    return 0;
  } else if (unmapped == e_unmapped::user_code) {
    code = area->code_for(code_point);
  }
  if (code != n_frame::k_no_user_code) {
    append_user_code(out, code);
    return 0;
  }
  return unmapped == e_unmapped::user_code ? fault_no_free_code : fault_unrepresentable;
}

std::uint32_t to_cp932(n_frame::t_array<unsigned char>& out, const char* utf8, std::uint32_t length, t_fault_log* log,
                       e_unmapped unmapped, n_frame::t_user_area* area) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8);
  n_character::t_string form;
  std::uint32_t form_length = 0;
  bool valid = true;
  for (std::uint32_t i = 0; i < length && valid;) {
    t_utf8_step step = utf8_step(in + i, length - i);
    valid = step.valid;
    i += step.length;
  }
  // Most text converts whole; only a line with a fault is taken character by
  // character, and so is one with a character of the user-defined area when
  // its codes may stand for others (all of them begin with 0xEE).
  bool own_codes_free = unmapped != e_unmapped::user_code || !holds_byte(in, length, 0xEE);
  if (valid && own_codes_free && !cp932_form_failed(form, form_length, utf8, length)) {
    append(out, form.chars(), form_length);
    if (log) log->characters += characters_of(in, length);
    return 0;
  }
  std::uint32_t faults = 0;
  for (std::uint32_t i = 0; i < length;) {
    t_utf8_step step = utf8_step(in + i, length - i);
    std::uint32_t kind = fault_invalid;
    if (step.valid && in[i] < 0x80) {
      append(out, in + i, 1);
      kind = 0;
    } else if (step.valid) {
      kind = put_character(out, in + i, step.length, unmapped, area, form);
    }
    if (kind != 0) {
      faults |= kind;
      append(out, cp932_substitute, sizeof cp932_substitute);
      if (log) log_fault(*log, kind, in + i, step.length);
    }
    if (log) ++log->characters;
    i += step.length;
  }
  return faults;
}

}  // namespace

std::uint32_t utf8_to_cp932(n_frame::t_array<unsigned char>& out, const char* utf8, std::uint32_t length,
                            t_fault_log* log, n_frame::t_user_area* area) {
  return to_cp932(out, utf8, length, log, area ? e_unmapped::user_code : e_unmapped::substitute, area);
}

std::uint32_t utf8_to_cp932_references(n_frame::t_array<unsigned char>& out, const char* utf8, std::uint32_t length) {
  return to_cp932(out, utf8, length, nullptr, e_unmapped::reference, nullptr);
}

}  // namespace n_files
