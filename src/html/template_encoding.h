// One encoding per site: a template read for a book whose site is in the
// other encoding is converted as it is read, its declared charset with it.
#pragma once

#include <cstdint>

#include "files/document_kind.h"
#include "frame/array.h"

namespace n_html {

// What a template's bytes tell of their encoding: UTF-8 (a BOM, or valid
// UTF-8 beyond ASCII), Shift_JIS (bytes beyond ASCII that are no UTF-8), or
// nothing (ASCII alone).
enum class e_template_bytes { ascii, utf8, shift_jis };
e_template_bytes template_bytes(const unsigned char* bytes, std::uint32_t count);

// What became of a template.
struct t_template_conversion {
  bool converted = false;        // its bytes or a declared charset changed
  std::uint32_t unreadable = 0;  // sequences of a Shift_JIS template that CP932 does not read, now U+FFFD
  bool failed = false;           // memory ran out: the template is as it was
};

// Converts the template in bytes for a site in encoding: Shift_JIS bytes to
// UTF-8 (by the code page's table alone), UTF-8 bytes to CP932 with an HTML
// numeric character reference for each character CP932 lacks (a BOM goes);
// then every charset of a <meta> tag that names the other encoding names the
// site's ("UTF-8" or "Shift_JIS").
t_template_conversion convert_template(n_frame::t_array<unsigned char>& bytes, n_files::e_book_encoding encoding);

}  // namespace n_html
