// The OS-neutral part of the code-page edge, on the layer's conversions.
#include "files/codepage.h"

#include "files/document_kind.h"
#include "frame/text.h"

namespace n_files {

bool to_display_utf8(n_character::t_string& out, const char* cp932) {
  return to_display_utf8(out, cp932, static_cast<std::uint32_t>(n_character::text_len(cp932)));
}

bool to_display_utf8(n_character::t_string& out, const char* cp932, std::uint32_t length) {
  std::uint32_t bad = 0;
  return cp932_to_utf8(out, cp932, length, bad);
}

namespace {

void append(n_frame::t_array<unsigned char>& out, const void* bytes, std::uint32_t count) {
  out.insert(out.count(), static_cast<const unsigned char*>(bytes), count);  // a failure is thrown
}

}  // namespace

std::uint32_t utf8_to_cp932(n_frame::t_array<unsigned char>& out, const char* utf8, std::uint32_t length) {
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
  if (valid && !cp932_form(form, form_length, utf8, length)) {
    append(out, form.chars(), form_length);
    return 0;
  }
  std::uint32_t faults = 0;
  for (std::uint32_t i = 0; i < length;) {
    t_utf8_step step = utf8_step(in + i, length - i);
    if (step.valid && in[i] < 0x80) {
      append(out, in + i, 1);
    } else if (step.valid && !cp932_form(form, form_length, utf8 + i, step.length)) {
      append(out, form.chars(), form_length);
    } else {
      faults |= step.valid ? fault_unrepresentable : fault_invalid;
      append(out, cp932_substitute, sizeof cp932_substitute);
    }
    i += step.length;
  }
  return faults;
}

}  // namespace n_files
