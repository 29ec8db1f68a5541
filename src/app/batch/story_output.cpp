// yqtbc's --check and --map: read from the book the compile composed; the map
// goes where the author names it, nothing goes into the site.
#include <cerrno>
#include <cstdlib>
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

// The system's name of a signal; "unknown" where it has none.
const char* signal_name(int number) {
#ifdef _WIN32
  (void)number;
  return "unknown";
#else
  const char* name = strsignal(number);
  return name ? name : "unknown";
#endif
}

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

// Whether bytes are an SVG document: after a byte-order mark, white space,
// the XML declaration, comments and a document type, the root element is
// <svg>, and the document ends with its end tag.
bool is_svg_document(const unsigned char* bytes, std::uint32_t count) {
  const char* at = reinterpret_cast<const char*>(bytes);
  const char* end = at + count;
  auto starts = [&](const char* text) {
    std::size_t n = std::strlen(text);
    return static_cast<std::size_t>(end - at) >= n && std::memcmp(at, text, n) == 0;
  };
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Past the first close after at, or to the end.
  auto skip_past = [&](const char* close) {
    std::size_t n = std::strlen(close);
    while (static_cast<std::size_t>(end - at) >= n && std::memcmp(at, close, n) != 0) ++at;
    at = static_cast<std::size_t>(end - at) >= n ? at + n : end;
  };
  if (starts("\xEF\xBB\xBF")) at += 3;
  for (;;) {
    while (at < end && is_space(*at)) ++at;
    if (starts("<?")) skip_past("?>");
    else if (starts("<!--")) skip_past("-->");
    else if (starts("<!")) skip_past(">");
    else break;
  }
  if (!starts("<svg") || end - at < 5 || !(is_space(at[4]) || at[4] == '>' || at[4] == '/')) return false;
  while (end > at && is_space(end[-1])) --end;
  return end - at >= 6 && std::memcmp(end - 6, "</svg>", 6) == 0;
}

// The time dot has to lay out the map of a book of pages pages: a minute, and
// a minute more for every thousand pages past the first thousand.
std::uint32_t map_deadline_ms(std::uint32_t pages) {
#ifdef YQTB_BATCH_TEST_HOOKS
  if (const char* given = std::getenv("YQTB_MAP_DEADLINE_MS")) return static_cast<std::uint32_t>(std::atol(given));
#endif
  std::uint32_t minutes = 1 + (pages > 1000 ? (pages - 1) / 1000 : 0);
  return minutes >= 71582 ? 0xFFFFFFFFu : minutes * 60000u;
}

bool is_svg(const char* name) {
  std::size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* end = name + length - 4;
  return end[0] == '.' && (end[1] | 0x20) == 's' && (end[2] | 0x20) == 'v' && (end[3] | 0x20) == 'g';
}

bool same_name(const t_string& a, const t_string& b) {
  if (n_files::k_os_separator != '\\') return a.equals(b.text());
  // Windows names are one name whatever the case of their ASCII letters.
  const char* x = a.text();
  const char* y = b.text();
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *x && fold(*x) == fold(*y); ++x, ++y) {
  }
  return *x == 0 && *y == 0;
}

// Whether the absolute OS path lies in the folder (or is it), by their
// components, "." and ".." taken by their names.
bool lies_in_folder(const char* path, const char* folder) {
  n_frame::t_array<t_string> inside, around;
  components(path, inside);
  components(folder, around);
  if (around.count() == 0 || inside.count() < around.count()) return false;
  for (std::uint32_t i = 0; i < around.count(); ++i) {
    if (!same_name(inside[i], around[i])) return false;
  }
  return true;
}

// The folder of an absolute OS path: all but its last component.
void folder_of(t_string& folder, const char* path) {
  const char* last = path;
  for (const char* at = path; *at; ++at) {
    if (is_separator(*at)) last = at;
  }
  folder.assign(path, static_cast<std::uint32_t>(last - path));
  if (folder.length() == 0 || (folder.length() == 2 && folder.chars()[1] == ':')) folder.append(n_files::k_os_separator == '/' ? "/" : "\\");
}

// A file the compile read (CP932) that the map at the OS path would replace.
const char* read_file_at(const QTBbatchHost& host, const char* map) {
  const char* found = nullptr;
  host.files_read().each([&](const char* text) {
    t_string os;
    if (!found && !n_files::to_os_path_failed(os, text) && n_files::same_os_file(map, os.chars())) found = text;
  });
  return found;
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
  // A page's own template (the others were refused before the compile).
  if (const char* used = read_file_at(host, absolute.text())) {
    t_string shown;
    n_files::to_display_utf8_failed(shown, used);
    complain(stderr, n_messages::map_over_book_file, n_messages::t_arguments().add(name).add(shown.text()));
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
    std::uint32_t deadline = map_deadline_ms(book.page_count());
    switch (n_files::run_filter("dot", arguments, dot.bytes().buffer(), dot.bytes().count(), svg, status, deadline)) {
      case n_files::e_filter::done:
        if (status == 0 && is_svg_document(svg.buffer(), svg.count())) break;
        if (status == 0) {
          complain(stderr, n_messages::map_dot_not_svg, n_messages::t_arguments().add(name));
        } else {
          char shown[16];
          std::snprintf(shown, sizeof shown, "%d", status);
          complain(stderr, n_messages::map_dot_status, n_messages::t_arguments().add(shown).add(name));
        }
        return true;
      case n_files::e_filter::crashed:
        complain(stderr, n_messages::map_dot_crashed,
                 n_messages::t_arguments().add(static_cast<std::uint32_t>(status)).add(signal_name(status)).add(name));
        return true;
      case n_files::e_filter::timed_out:
        complain(stderr, n_messages::map_dot_timed_out,
                 n_messages::t_arguments().add((deadline + 999) / 1000).add(name));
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

bool map_over_book_failed(const t_batch_options& options, t_string& problem) {
  if (!options.map || !options.file) return false;
  t_string map, document, book, site;
  // Without a working folder the compile reports that itself.
  if (n_files::absolute_os_path_failed(map, options.map) || n_files::absolute_os_path_failed(document, options.file)) {
    return false;
  }
  folder_of(book, document.text());
  if (options.output) {
    if (n_files::absolute_os_path_failed(site, options.output)) return false;
  } else {
    n_files::join_os_path(site, book.text(), "output");
  }
  if (n_files::same_os_file(map.text(), document.text())) {
    utf8_text(problem, n_messages::map_over_document, n_messages::t_arguments().add(options.map));
    return true;
  }
  for (const char* name : {"template_page.html", "template_menu.html", "template_chapter.html", "template_top.html"}) {
    t_string standard;
    n_files::join_os_path(standard, book.text(), name);
    if (!n_files::same_os_file(map.text(), standard.text())) continue;
    utf8_text(problem, n_messages::map_over_template, n_messages::t_arguments().add(options.map).add(name));
    return true;
  }
  // In the site by its name, or by where its folder really is.
  t_string map_folder, real_folder, real_site;
  folder_of(map_folder, map.text());
  bool in_site = lies_in_folder(map.text(), site.text()) ||
                 (!n_files::real_os_path_failed(real_folder, map_folder.text()) &&
                  !n_files::real_os_path_failed(real_site, site.text()) && lies_in_folder(real_folder.text(), real_site.text()));
  if (in_site) {
    utf8_text(problem, n_messages::map_in_site, n_messages::t_arguments().add(options.map).add(site.text()));
    return true;
  }
  return false;
}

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
