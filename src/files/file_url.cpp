// The file: URL of an OS path, for the programs that show where a site is.
#include "files/os_names.h"

#include "frame/characters.h"

namespace n_files {

namespace {

bool kept_as_is(unsigned char c) { return n_character::is_unreserved(c) || c == '/' || c == ':'; }

}  // namespace

void file_url(n_character::t_string& out, const char* os_path) {
  n_character::t_string path(os_path);
  for (char* c = path.chars(); c && *c; ++c) {
    if (*c == k_os_separator) *c = '/';
  }
  const char* text = path.chars() ? path.chars() : "";
  // "//server/share" keeps its server; "/a" and "C:/a" get an empty one.
  out.assign(text[0] == '/' && text[1] == '/' ? "file:" : text[0] == '/' ? "file://" : "file:///");
  std::uint32_t expected = out.length();
  for (const char* c = text; *c; ++c) {
    unsigned char byte = static_cast<unsigned char>(*c);
    char piece[4] = {*c, 0, 0, 0};
    if (!kept_as_is(byte)) n_character::percent_escape(byte, piece);
    out.append(piece);
    expected += piece[1] ? 3 : 1;
  }
  // Memory ran out on the way: no address rather than a wrong one.
  if ((os_path && *os_path && !path.chars()) || out.length() != expected) out.reserve(0, false);
}

}  // namespace n_files
