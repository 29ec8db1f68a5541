// yqtbc's --check and --map: read from the book the compile composed; the map
// goes where the author names it, nothing goes into the site.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/batch/batch.h"
#include "app/batch/notes.h"
#include "files/codepage.h"
#include "files/os_names.h"
#include "files/path.h"
#include "frame/characters.h"
#include "html/story.h"
#include "system/filter.h"
#include "system/terminal.h"

namespace n_app::n_batch {

namespace {

using n_character::t_string;

#ifndef _WIN32
// The system's name of a signal; "unknown" where it has none.
const char* signal_name(int number) {
  const char* name = strsignal(number);
  return name ? name : "unknown";
}
#endif

bool is_separator(char c) { return c == '/' || (n_files::k_os_separator == '\\' && c == '\\'); }

// A component in a URL: every byte but the unreserved ones percent-encoded.
void append_encoded(t_string& url, const t_string& component) {
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(component.text()); *at; ++at) {
    char piece[4] = {static_cast<char>(*at), 0, 0, 0};
    if (!n_character::is_unreserved(*at)) n_character::percent_escape(*at, piece);
    url.append(piece);
  }
}

// The link from the folder of the map at map_path to the folder target (both
// absolute OS paths), ending in "/": relative where both share their first
// component (a drive on Windows), else a file:// URL.
void folder_link(t_string& link, const char* map_path, const char* target) {
  n_frame::t_array<t_string> from, to;
  n_files::os_text_pieces(map_path, from);
  if (from.count() > 0) from.truncate(from.count() - 1).mark_handled();
  n_files::os_text_pieces(target, to);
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

bool same_name(const t_string& a, const t_string& b) {
  if (n_files::k_os_separator != '\\') return a.equals(b.text());
  // Windows names are one name whatever the case of their ASCII letters.
  return n_character::same_folded(a.text(), b.text());
}

// Whether the absolute OS path lies in the folder (or is it), by their
// components, "." and ".." taken by their names.
bool lies_in_folder(const char* path, const char* folder) {
  n_frame::t_array<t_string> inside, around;
  n_files::os_text_pieces(path, inside);
  n_files::os_text_pieces(folder, around);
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

// The reasons an SVG map is not written, on standard error; true when dot
// cannot run at all (no later part can be laid out either).
bool report_filter_failed(n_system::e_filter outcome, int status, bool svg, std::uint32_t deadline, const char* name) {
  switch (outcome) {
    case n_system::e_filter::done:
      if (status == 0 && !svg) {
        complain(stderr, n_messages::map_dot_not_svg, n_messages::t_arguments().add(name));
      } else {
        char shown[16];
        std::snprintf(shown, sizeof shown, "%d", status);
        complain(stderr, n_messages::map_dot_status, n_messages::t_arguments().add(shown).add(name));
      }
      return false;
    case n_system::e_filter::crashed:
#ifdef _WIN32
      {
        // The exception's code, as Windows shows it (0xC0000005).
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
        complain(stderr, n_messages::map_dot_exception, n_messages::t_arguments().add(code).add(name));
      }
#else
      complain(stderr, n_messages::map_dot_crashed,
               n_messages::t_arguments().add(static_cast<std::uint32_t>(status)).add(signal_name(status)).add(name));
#endif
      return false;
    case n_system::e_filter::timed_out:
      complain(stderr, n_messages::map_dot_timed_out, n_messages::t_arguments().add((deadline + 999) / 1000).add(name));
      return false;
    case n_system::e_filter::not_found:
#ifdef _WIN32
      // Graphviz for Windows is no package of the system's: where to get it.
      complain(stderr, n_messages::map_dot_exe_missing, n_messages::t_arguments().add(name));
#else
      complain(stderr, n_messages::map_dot_missing, n_messages::t_arguments().add(name));
#endif
      return true;
    case n_system::e_filter::unsupported:
      complain(stderr, n_messages::map_dot_unsupported, n_messages::t_arguments().add(name));
      return true;
    case n_system::e_filter::failed:
      complain(stderr, n_messages::map_dot_failed, n_messages::t_arguments().add(name));
      return false;
  }
  return false;
}

// One layout: DOT text in, the SVG written whole as the file name.
struct t_layout {
  n_frame::t_array_output dot;
  n_frame::t_array<unsigned char> svg;
  t_string name;   // the OS name of the SVG file
  t_string shown;  // as the messages name it
  std::uint32_t deadline = 0;  // for dot, in milliseconds
  n_system::e_filter outcome = n_system::e_filter::done;
  int status = 0;
  bool svg_document = false;  // what dot gave is an SVG document
  bool laid_out = false;      // dot ended with 0 and gave an SVG document
  int write_error = 0;        // errno of a failed write of it
};

// Lays out the DOT text with dot and writes the SVG: system calls and the
// job's own memory alone, so that a worker may do it.
void lay_out(t_layout& layout) {
  const char* const arguments[] = {"-Tsvg", nullptr};
  layout.write_error = 0;
  layout.outcome = n_system::run_filter("dot", arguments, layout.dot.bytes().buffer(), layout.dot.bytes().count(),
                                       layout.svg, layout.status, layout.deadline);
  layout.svg_document = is_svg_document(layout.svg.buffer(), layout.svg.count());
  layout.laid_out = layout.outcome == n_system::e_filter::done && layout.status == 0 && layout.svg_document;
  if (layout.laid_out && n_files::replace_os_file_failed(layout.name.text(), layout.svg.buffer(), layout.svg.count())) {
    layout.write_error = errno ? errno : EIO;
  }
  layout.svg.clear().mark_handled();
}

// What became of a layout, on standard error, the map named shown; true
// when it is not written. stop: dot cannot run at all.
bool report_layout_failed(const t_layout& layout, const char* shown, bool& stop) {
  stop = false;
  if (!layout.laid_out) {
    stop = report_filter_failed(layout.outcome, layout.status, layout.svg_document, layout.deadline, shown);
    return true;
  }
  if (layout.write_error != 0) {
    complain(stderr, n_messages::map_write_failed,
             n_messages::t_arguments().add(shown).add(std::strerror(layout.write_error)));
    return true;
  }
  return false;
}

// Layouts done by worker threads, given and taken back in order; each
// worker only calls lay_out on the layout it took.
class t_layouts {
 public:
  explicit t_layouts(std::uint32_t workers) {
    m_slots = workers * 2;
    m_ring = n_memory::t_allocator::allocate_array<t_layout>(m_slots);
    m_done = n_memory::t_allocator::allocate_array<bool>(m_slots);
    if (!m_ring || !m_done) return;
    for (std::uint32_t i = 0; i < workers; ++i) {
      try {
        m_threads[m_workers] = std::thread(&t_layouts::work, this);
      } catch (const std::system_error&) {
        break;
      }
      ++m_workers;
    }
  }
  ~t_layouts() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stopping = true;
    }
    m_wake.notify_all();
    for (std::uint32_t i = 0; i < m_workers; ++i) m_threads[i].join();
    n_memory::t_allocator::release_array(m_ring);
    n_memory::t_allocator::release_array(m_done);
  }
  bool running() const { return m_workers > 0; }
  // The layout to fill next; null while all are given and none is taken back.
  t_layout* next() { return m_given - m_taken < m_slots ? &m_ring[m_given % m_slots] : nullptr; }
  void give() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_done[m_given % m_slots] = false;
      ++m_given;
    }
    m_wake.notify_one();
  }
  // The oldest layout given and not taken back, once it is done; null when none is given.
  t_layout* oldest() {
    if (m_taken == m_given) return nullptr;
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait(lock, [&] { return m_done[m_taken % m_slots]; });
    return &m_ring[m_taken % m_slots];
  }
  void take_back() { ++m_taken; }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stopping || m_started != m_given; });
      if (m_started == m_given) return;
      t_layout& layout = m_ring[m_started++ % m_slots];
      lock.unlock();
      lay_out(layout);
      lock.lock();
      m_done[&layout - m_ring] = true;
      m_ended.notify_all();
    }
  }

  static constexpr std::uint32_t k_max_workers = 64;
  std::uint32_t m_slots = 0;
  t_layout* m_ring = nullptr;
  bool* m_done = nullptr;  // guarded by m_lock
  std::uint32_t m_given = 0, m_taken = 0;  // the map's thread alone
  std::uint32_t m_started = 0;             // guarded by m_lock
  bool m_stopping = false;                 // guarded by m_lock
  std::uint32_t m_workers = 0;
  std::mutex m_lock;
  std::condition_variable m_wake, m_ended;
  std::thread m_threads[k_max_workers];
};

// The names of a map in parts: name itself for the overview, name's stem
// with "-0001" and so on before its ending (".svg", in the case given) for the parts.
struct t_part_names {
  t_string stem, given_stem, ending;  // of the OS name and of the name as given
  t_string base_link;                 // the stem's last component, escaped for a link
  t_string ending_link;
  t_string scratch;
  std::uint32_t digits = 4;

  void make(const char* absolute, const char* given, std::uint32_t parts) {
    std::uint32_t length = static_cast<std::uint32_t>(std::strlen(absolute));
    stem.assign(absolute, length - 4);
    ending.assign(absolute + length - 4);
    given_stem.assign(given, static_cast<std::uint32_t>(std::strlen(given)) - 4);
    const char* base = stem.text();
    for (const char* at = base; *at; ++at) {
      if (is_separator(*at)) base = at + 1;
    }
    t_string piece(base);
    base_link.assign("");
    append_encoded(base_link, piece);
    ending_link.assign("");
    append_encoded(ending_link, ending);
    for (std::uint32_t limit = 10000; parts >= limit && digits < 10; limit *= 10) ++digits;
  }
  // "-" and the part's number, from 1.
  void number(t_string& out, std::uint32_t index) const {
    char text[16];
    std::snprintf(text, sizeof text, "-%0*u", static_cast<int>(digits), index + 1);
    out.append(text);
  }
  // The OS name of part index into out, and the name shown into shown.
  void part_names(t_layout& layout, std::uint32_t index) const {
    layout.name.assign(stem.text());
    number(layout.name, index);
    layout.name.append(ending.text());
    shown_name(layout.shown, index);
  }
  const char* shown_name(t_string& out, std::uint32_t index) const {
    out.assign(given_stem.text());
    number(out, index);
    out.append(ending.text());
    return out.text();
  }
  static const char* part_link(void* context, std::uint32_t index) {
    t_part_names& names = *static_cast<t_part_names*>(context);
    names.scratch.assign(names.base_link.text());
    names.number(names.scratch, index);
    names.scratch.append(names.ending_link.text());
    return names.scratch.text();
  }
};

// The time dot has to lay out part index: as a map of its pages.
std::uint32_t part_deadline_ms(const QTBstoryParts& parts, std::uint32_t index) {
  const QTBstoryParts::t_part& part = parts.part(index);
  return map_deadline_ms(part.last_page - part.first_page + 1);
}

std::uint32_t map_workers(const t_batch_options& options) {
  return options.jobs != 0 ? options.jobs : n_app::n_batch::t_page_writer::default_workers();
}

// A map too large for one layout: each part laid out on its own, by dot
// runs side by side, then the overview. True when a file is not written.
bool write_map_parts_failed(const QTBbatchHost& host, const QTBbook& book, QTBpageTexts& texts, const char* absolute,
                            const char* html_link, const char* name, const t_batch_options& options) {
  QTBstoryParts parts;
  if (parts.plan_failed(book, texts)) {
    complain(stderr, n_messages::map_no_memory, n_messages::t_arguments().add(name));
    return true;
  }
  t_part_names names;
  names.make(absolute, name, parts.count());
  // No part may replace a file of the book: else no part is written.
  for (std::uint32_t index = 0; index < parts.count(); ++index) {
    t_layout named;
    names.part_names(named, index);
    if (const char* used = read_file_at(host, named.name.text())) {
      t_string shown;
      n_files::to_display_utf8_failed(shown, used);
      complain(stderr, n_messages::map_over_book_file,
               n_messages::t_arguments().add(named.shown.text()).add(shown.text()));
      return true;
    }
  }
  t_string overview_link, overview_base;
  {
    const char* base = absolute;
    for (const char* at = absolute; *at; ++at) {
      if (is_separator(*at)) base = at + 1;
    }
    overview_base.assign(base);
    append_encoded(overview_link, overview_base);
  }
  bool failed = false, stop = false;
  // The first layout tells whether dot runs at all; the others go side by side.
  t_layout first;
  {
    n_frame::t_text_stream out(&first.dot);
    parts.write_part(0, out, html_link, &t_part_names::part_link, &names, overview_link.text());
  }
  names.part_names(first, 0);
  first.deadline = part_deadline_ms(parts, 0);
  lay_out(first);
  // Where dot cannot run at all, no part is written: the map as named says so.
  if (report_layout_failed(first, first.laid_out ? first.shown.text() : name, stop)) {
    failed = true;
    if (stop) return true;
  }
  std::uint32_t workers = map_workers(options);
  t_layouts layouts(workers < 1 ? 1 : workers);
  auto take = [&]() {
    t_layout* done = layouts.oldest();
    if (!done) return false;
    bool halt = false;
    if (report_layout_failed(*done, done->shown.text(), halt)) failed = true;
    layouts.take_back();
    return true;
  };
  for (std::uint32_t index = 1; index < parts.count(); ++index) {
    t_layout single;
    t_layout* layout = layouts.running() ? layouts.next() : &single;
    while (!layout) {
      take();
      layout = layouts.next();
    }
    layout->dot.bytes().truncate(0).mark_handled();
    {
      n_frame::t_text_stream out(&layout->dot);
      parts.write_part(index, out, html_link, &t_part_names::part_link, &names, overview_link.text());
    }
    names.part_names(*layout, index);
    layout->deadline = part_deadline_ms(parts, index);
    if (layouts.running()) {
      layouts.give();
    } else {
      lay_out(single);
      bool halt = false;
      if (report_layout_failed(single, single.shown.text(), halt)) failed = true;
    }
  }
  while (take()) {
  }
  t_layout overview;
  {
    n_frame::t_text_stream out(&overview.dot);
    parts.write_overview(out, &t_part_names::part_link, &names);
  }
  overview.name.assign(absolute);
  // The overview has a node per part.
  overview.deadline = map_deadline_ms(parts.count());
  lay_out(overview);
  if (report_layout_failed(overview, name, stop)) return true;
  if (!failed) {
    t_string first_part, last_part;
    complain(stderr, n_messages::map_in_parts,
             n_messages::t_arguments()
                 .add(name)
                 .add(parts.count())
                 .add(names.shown_name(first_part, 0))
                 .add(names.shown_name(last_part, parts.count() - 1)));
  }
  return failed;
}

// Writes the map of book to the OS file name; true when it is not written (the reason is on standard error).
bool write_map_failed(const QTBbatchHost& host, const QTBbook& book, QTBpageTexts& texts, const char* name,
                      const t_batch_options& options) {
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
  if (!is_svg(name)) {
    // DOT text goes to its file as it is made: a large book's is never held whole.
    n_files::t_replacing_os_file file;
    if (file.open_failed(absolute.text())) {
      complain(stderr, n_messages::map_write_failed, n_messages::t_arguments().add(name).add(std::strerror(errno)));
      return true;
    }
    {
      n_frame::t_text_stream out(&file);
      if (n_html::write_story_dot_failed(book, texts, out, link.text())) {
        complain(stderr, n_messages::map_no_memory, n_messages::t_arguments().add(name));
        return true;
      }
    }
    if (file.commit_failed()) {
      complain(stderr, n_messages::map_write_failed, n_messages::t_arguments().add(name).add(std::strerror(errno)));
      return true;
    }
    return false;
  }
  if (!QTBstoryParts::one_map(book)) {
    return write_map_parts_failed(host, book, texts, absolute.text(), link.text(), name, options);
  }
  t_layout layout;
  {
    n_frame::t_text_stream out(&layout.dot);
    if (n_html::write_story_dot_failed(book, texts, out, link.text())) {
      complain(stderr, n_messages::map_no_memory, n_messages::t_arguments().add(name));
      return true;
    }
  }
  layout.name.assign(absolute.text());
  layout.deadline = map_deadline_ms(book.page_count());
  lay_out(layout);
  bool stop = false;
  return report_layout_failed(layout, name, stop);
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
  QTBhtmlConverter* compiler = host.compiler();
  const QTBbook* book = compiler ? compiler->book() : nullptr;
  if (!book) return 0;
  bool errors = host.compile_status() < 0;
  if (errors && options.map) {
    complain(stderr, n_messages::map_after_errors, n_messages::t_arguments().add(options.map));
  }
  // A book composed only in part has no story to tell; one with errors
  // still has, after its errors.
  if (!compiler->composed()) return 0;
  QTBstorySummary summary;
  if (options.check && !n_html::check_story_failed(&host, *book, *compiler, summary)) {
    // The summary is the check's outcome: shown also where only diagnostics and outcomes are.
    host.next_line_is_outcome();
    n_html::write_story_summary(&host, summary);
  }
  return options.map && !errors && write_map_failed(host, *book, *compiler, options.map, options) ? 1 : 0;
}

}  // namespace n_app::n_batch
