// --clean: the generated files of earlier compiles that this one did not write.
#include <cstdio>

#include "app/batch/batch.h"
#include "app/batch/notes.h"
#include "files/book_folder.h"
#include "files/codepage.h"
#include "system/terminal.h"

namespace n_app::n_batch {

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
  const char* prefix = n_files::t_book_folder::k_temporary_prefix;
  while (*prefix) {
    if (*name++ != *prefix++) return false;
  }
  return *name != 0;
}

namespace {

struct l_listing {
  const QTBbatchHost* host;
  const n_files::t_path* html;
  t_name_set* stale;
};

// A name of the listing that is stale: a temporary, or a generated name the
// compile did not write.
void note_if_stale(void* context, const char* name) {
  l_listing& listing = *static_cast<l_listing*>(context);
  if (is_compiler_temporary(name)) {
    listing.stale->add(name);
    return;
  }
  if (!is_generated_name(name)) return;
  n_files::t_path file = *listing.html;
  file.add_component(name);
  const char* text = file.prefix_text(0);
  if (text && !listing.host->files_written().holds(text)) listing.stale->add(name);
}

}  // namespace

int remove_stale_files(QTBbatchHost& host, std::FILE* out, std::FILE* err) {
  n_files::t_path html = host.site_folder();
  html.add_component("html");
  n_files::t_book_folder& folder = host.book_folder();
  // Sorted, so that the lines come in the order of the names.
  t_name_set stale;
  l_listing listing{&host, &html, &stale};
  if (folder.list_output_failed(html, &note_if_stale, &listing)) return 0;
  int status = 0;
  stale.each([&](const char* name) {
    n_files::t_path file = html;
    file.add_component(name);
    n_character::t_string shown;
    n_files::to_display_utf8_failed(shown, file.prefix_text(0));
    switch (folder.remove_output(html, name)) {
      case n_files::t_book_folder::e_remove::removed:
        if (out) say(out, n_messages::clean_removed, n_messages::t_arguments().add(shown.chars()));
        break;
      case n_files::t_book_folder::e_remove::no_file:
        break;
      case n_files::t_book_folder::e_remove::failed:
        complain(err, n_messages::clean_failed, n_messages::t_arguments().add(shown.chars()));
        status = 1;
        break;
    }
  });
  return status;
}

}  // namespace n_app::n_batch
