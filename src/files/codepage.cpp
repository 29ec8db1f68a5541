// The OS-neutral part of the code-page edge, on the layer's conversions.
#include "files/codepage.h"

#include "files/document_kind.h"
#include "frame/text.h"

namespace n_files {

bool to_display_utf8_failed(n_character::t_string& out, const char* cp932) {
  return to_display_utf8_failed(out, cp932, static_cast<std::uint32_t>(n_character::text_len(cp932)));
}

bool to_display_utf8_failed(n_character::t_string& out, const char* cp932, std::uint32_t length) {
  std::uint32_t bad = 0;
  return cp932_to_utf8_failed(out, cp932, length, bad);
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

std::uint32_t utf8_to_cp932(n_frame::t_array<unsigned char>& out, const char* utf8, std::uint32_t length,
                            t_fault_log* log) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8);
  n_character::t_string form;
  std::uint32_t form_length = 0;
  bool valid = true;
  for (std::uint32_t i = 0; i < length && valid;) {
    t_utf8_step step = utf8_step(in + i, length - i);
    valid = step.valid;
    i += step.length;
  }
  // Most text converts whole; only a line with a fault is taken character by character.
  if (valid && !cp932_form_failed(form, form_length, utf8, length)) {
    append(out, form.chars(), form_length);
    if (log) log->characters += characters_of(in, length);
    return 0;
  }
  std::uint32_t faults = 0;
  for (std::uint32_t i = 0; i < length;) {
    t_utf8_step step = utf8_step(in + i, length - i);
    if (step.valid && in[i] < 0x80) {
      append(out, in + i, 1);
    } else if (step.valid && !cp932_form_failed(form, form_length, utf8 + i, step.length)) {
      append(out, form.chars(), form_length);
    } else {
      std::uint32_t kind = step.valid ? fault_unrepresentable : fault_invalid;
      faults |= kind;
      append(out, cp932_substitute, sizeof cp932_substitute);
      if (log) log_fault(*log, kind, in + i, step.length);
    }
    if (log) ++log->characters;
    i += step.length;
  }
  return faults;
}

}  // namespace n_files
