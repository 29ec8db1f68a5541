// --clean: the generated files of earlier compiles that this one did not write.
#include <cstdio>

#include "app/batch.h"
#include "files/codepage.h"
#include "files/file.h"
#include "files/terminal.h"

namespace n_app {

namespace {

// name starts with prefix, then at least digits decimal digits, then ".html".
bool numbered(const char* name, const char* prefix, int digits) {
  while (*prefix) {
    if (*name++ != *prefix++) return false;
  }
  int count = 0;
  while (*name >= '0' && *name <= '9') {
    ++name;
    ++count;
  }
  return count >= digits && n_character::text_same(name, ".html");
}

}  // namespace

// The names the compiler gives the files of html/, as page_file_name,
// chapter_file_name and menu_file_name write them.
bool is_generated_name(const char* name) {
  return numbered(name, "page", 8) || numbered(name, "chapter", 4) || numbered(name, "menu", 4);
}

// A temporary of the compiler's confined write.
bool is_compiler_temporary(const char* name) {
  const char* prefix = ".yqtb-";
  while (*prefix) {
    if (*name++ != *prefix++) return false;
  }
  return *name != 0;
}

int remove_stale_files(const QTBbatchHost& host, std::FILE* out, std::FILE* err) {
  n_files::t_path html = host.site_folder();
  html.add_component("html");
  n_files::t_file listing;
  listing.open(html, n_files::t_file::open_list);
  // Sorted, so that the lines come in the order of the names.
  t_name_set stale;
  for (auto* entry = listing.entries().head(); entry; entry = entry->next) {
    const char* name = entry->value.chars();
    if (!name) continue;
    n_files::t_path file = html;
    file.add_component(name);
    const char* text = file.prefix_text(0);
    if (!text) continue;
    if (is_compiler_temporary(name) || (is_generated_name(name) && !host.files_written().holds(text))) stale.add(text);
  }
  int status = 0;
  stale.each([&](const char* text) {
    if (n_files::t_file::query(text).kind != n_files::t_file::kind_file) return;
    n_character::t_string shown;
    n_files::to_display_utf8(shown, text);
    n_files::t_file removal(text, n_files::t_file::open_delete);
    if (removal.state().kind != n_files::t_file::kind_none) {
      n_files::print_text(err, "yqtbc: cannot remove %s\n", shown.chars());
      status = 1;
    } else if (out) {
      n_files::print_text(out, "removed  %s\n", shown.chars());
    }
  });
  return status;
}

}  // namespace n_app
