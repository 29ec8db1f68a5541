// --watch: compile, then compile again after each burst of changes to the
// files the compile read.
#include <csignal>
#include <cstdio>
#include <ctime>

#include "app/batch/batch.h"
#include "app/batch/notes.h"
#include "files/path.h"
#include "system/watch.h"

namespace n_app::n_batch {

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void stop_watching(int signal_number) {
  g_stop = 1;
  // A second signal ends the program at once.
  std::signal(signal_number, SIG_DFL);
}

// text names folder or a file below it.
bool is_in_folder(const char* text, const char* folder) {
  return n_files::place_in(folder, text) != n_files::e_place::outside;
}

// The document, its standard templates and every file the last compile
// read, except what lies in the site: below the site's folder or, where that
// folder holds the book itself, its html folder and index.html.
void watched_files(const QTBbatchHost& host, n_system::t_watch::l_names& files) {
  const n_files::t_path& document = host.document();
  n_files::t_path site = host.site_folder();
  n_character::t_string site_text(site.prefix_text(0));
  n_character::t_string html_text, index_text;
  bool book_in_site = is_in_folder(document.prefix_text(0), site_text.chars());
  if (book_in_site) {
    n_files::t_path html = site;
    html.add_component("html");
    html_text.assign(html.prefix_text(0));
    site.add_component("index.html");
    index_text.assign(site.prefix_text(0));
  }
  t_name_set names;
  names.add(document.prefix_text(0));
  for (const char* name : {"template_page.html", "template_menu.html", "template_chapter.html", "template_top.html"}) {
    n_files::t_path standard = document;
    standard.drop_last();
    standard.add_component(name);
    names.add(standard.prefix_text(0));
  }
  host.files_read().each([&](const char* text) { names.add(text); });
  names.each([&](const char* text) {
    bool in_site = book_in_site ? is_in_folder(text, html_text.chars()) || is_in_folder(text, index_text.chars())
                                : is_in_folder(text, site_text.chars());
    if (!in_site) files.push_back(n_character::t_string(text));
  });
}

void announce_change(QTBbatchHost& host) {
  char clock[16] = "00:00:00";
  std::time_t now = std::time(nullptr);
  if (const std::tm* local = std::localtime(&now)) std::strftime(clock, sizeof clock, "%H:%M:%S", local);
  // Kept by -q and the editor form, so that one compile's lines stay apart from the next.
  host.next_line_is_outcome();
  QTBmessage(&host, n_messages::change_detected).arg(clock);
}

}  // namespace

int watch_and_compile(QTBbatchHost& host, const t_batch_options& options, t_site_preview& preview) {
  g_stop = 0;
  std::signal(SIGINT, stop_watching);
  std::signal(SIGTERM, stop_watching);
#ifdef SIGBREAK
  // Windows: Ctrl+Break on the console ends a watch as Ctrl+C does.
  std::signal(SIGBREAK, stop_watching);
#endif
  if (compile_and_clean(host, options, preview, &g_stop) == 2) return 2;
  n_system::t_watch* watch = n_system::make_watch();
  if (!watch) {
    complain(stderr, n_messages::watch_no_memory);
    return 1;
  }
  while (!g_stop) {
    n_system::t_watch::l_names files;
    watched_files(host, files);
    watch->watch(files);
    // One burst of saves gives one compile.
    if (n_system::wait_for_burst(*watch, host.document().prefix_text(0), g_stop) == n_system::e_burst::stopped) break;
    announce_change(host);
    compile_and_clean(host, options, preview, &g_stop);
  }
  n_system::destroy_watch(watch);
  return 0;
}

}  // namespace n_app::n_batch
