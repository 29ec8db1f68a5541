// yqtbc's --check and --map: read from the book the compile composed; the map
// goes where the author names it, nothing goes into the site.
#include <cerrno>
#include <cstring>

#include "app/batch/batch.h"
#include "app/batch/notes.h"
#include "files/codepage.h"
#include "files/filter.h"
#include "files/os_names.h"
#include "files/terminal.h"
#include "html/story.h"

namespace n_app::n_batch {

namespace {

using n_character::t_string;

bool is_separator(char c) { return c == '/' || (n_files::k_os_separator == '\\' && c == '\\'); }

// The components of an absolute OS path, "." and ".." resolved by their names.
void components(const char* path, n_frame::t_array<t_string>& out) {
  out.clear().mark_handled();
  for (const char* at = path; *at;) {
    while (is_separator(*at)) ++at;
    const char* end = at;
    while (*end && !is_separator(*end)) ++end;
    std::uint32_t length = static_cast<std::uint32_t>(end - at);
    if (length == 2 && at[0] == '.' && at[1] == '.') {
      if (out.count() > 0) out.truncate(out.count() - 1).mark_handled();
    } else if (length > 0 && !(length == 1 && at[0] == '.')) {
      auto grown = out.resize(out.count() + 1);
      if (grown.failed()) {
        grown.mark_handled();
        return;
      }
      out[out.count() - 1].assign(at, length);
    }
    at = end;
  }
}

// A component in a URL: every byte but the unreserved ones percent-encoded.
void append_encoded(t_string& url, const t_string& component) {
  static const char hex[] = "0123456789ABCDEF";
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(component.text()); *at; ++at) {
    unsigned char c = *at;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    char piece[4] = {static_cast<char>(c), 0, 0, 0};
    if (!plain) {
      piece[0] = '%';
      piece[1] = hex[c >> 4];
      piece[2] = hex[c & 15];
    }
    url.append(piece);
  }
}

// The link from the folder of the map at map_path to the folder target (both
// absolute OS paths), ending in "/": relative where both share their first
// component (a drive on Windows), else a file:// URL.
void folder_link(t_string& link, const char* map_path, const char* target) {
  n_frame::t_array<t_string> from, to;
  components(map_path, from);
  if (from.count() > 0) from.truncate(from.count() - 1).mark_handled();
  components(target, to);
  link.assign("");
  bool windows = n_files::k_os_separator == '\\';
  if (windows && (from.count() == 0 || to.count() == 0 || !from[0].equals(to[0].text()))) {
    link.assign("file:///");
    for (std::uint32_t i = 0; i < to.count(); ++i) {
      // The drive keeps its colon.
      if (i == 0) link.append(to[0].text());
      else append_encoded(link, to[i]);
      link.append("/");
    }
    return;
  }
  std::uint32_t shared = 0;
  while (shared < from.count() && shared < to.count() && from[shared].equals(to[shared].text())) ++shared;
  for (std::uint32_t i = shared; i < from.count(); ++i) link.append("../");
  for (std::uint32_t i = shared; i < to.count(); ++i) {
    append_encoded(link, to[i]);
    link.append("/");
  }
}

bool is_svg(const char* name) {
  std::size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* end = name + length - 4;
  return end[0] == '.' && (end[1] | 0x20) == 's' && (end[2] | 0x20) == 'v' && (end[3] | 0x20) == 'g';
}

// Writes the map of book to the OS file name; true when it is not written (the reason is on standard error).
bool write_map_failed(const QTBbatchHost& host, const QTBbook& book, const char* name) {
  t_string absolute, site, link;
  n_files::t_path html = host.site_folder();
  html.add_component("html");
  if (n_files::absolute_os_path_failed(absolute, name) || n_files::to_os_path_failed(site, html.prefix_text(0))) {
    complain(stderr, n_messages::map_unnamed, n_messages::t_arguments().add(name));
    return true;
  }
  folder_link(link, absolute.text(), site.text());
  n_frame::t_array_output dot;
  {
    n_frame::t_text_stream out(&dot);
    if (write_story_dot_failed(book, out, link.text())) {
      complain(stderr, n_messages::map_no_memory, n_messages::t_arguments().add(name));
      return true;
    }
  }
  const n_frame::t_array<unsigned char>* written = &dot.bytes();
  n_frame::t_array<unsigned char> svg;
  if (is_svg(name)) {
    const char* const arguments[] = {"-Tsvg", nullptr};
    int status = 0;
    switch (n_files::run_filter("dot", arguments, dot.bytes().buffer(), dot.bytes().count(), svg, status)) {
      case n_files::e_filter::done:
        if (status == 0 && svg.count() > 0) break;
        char shown[16];
        std::snprintf(shown, sizeof shown, "%d", status);
        complain(stderr, n_messages::map_dot_status, n_messages::t_arguments().add(shown).add(name));
        return true;
      case n_files::e_filter::not_found:
        complain(stderr, n_messages::map_dot_missing, n_messages::t_arguments().add(name));
        return true;
      case n_files::e_filter::unsupported:
        complain(stderr, n_messages::map_dot_unsupported, n_messages::t_arguments().add(name));
        return true;
      case n_files::e_filter::failed:
        complain(stderr, n_messages::map_dot_failed, n_messages::t_arguments().add(name));
        return true;
    }
    written = &svg;
  }
  if (n_files::replace_os_file_failed(absolute.text(), written->buffer(), written->count())) {
    complain(stderr, n_messages::map_write_failed, n_messages::t_arguments().add(name).add(std::strerror(errno)));
    return true;
  }
  return false;
}

}  // namespace

int report_story(QTBbatchHost& host, const t_batch_options& options) {
  if (!options.check && !options.map) return 0;
  const QTBhtmlConverter* compiler = host.compiler();
  const QTBbook* book = compiler ? compiler->book() : nullptr;
  if (!book) return 0;
  // A book with errors may be composed only in part: there is no story to tell.
  if (host.compile_status() < 0) {
    if (options.map) complain(stderr, n_messages::map_after_errors, n_messages::t_arguments().add(options.map));
    return 0;
  }
  QTBstorySummary summary;
  if (options.check && !check_story_failed(&host, *book, summary)) {
    // The summary is the check's outcome: shown also where only diagnostics and outcomes are.
    host.next_line_is_outcome();
    write_story_summary(&host, summary);
  }
  return options.map && write_map_failed(host, *book, options.map) ? 1 : 0;
}

}  // namespace n_app::n_batch
