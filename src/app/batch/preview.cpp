// yqtbc's site after a compile: the address line, the browser, the server.
#include "app/batch/preview.h"

#include "app/batch/batch.h"
#include "app/batch/notes.h"
#include "files/codepage.h"
#include "files/os_names.h"
#include "files/process.h"
#include "files/terminal.h"

namespace n_app::n_batch {

void t_site_preview::served_address(n_character::t_string& url) const {
  char text[32];
  std::snprintf(text, sizeof text, "http://127.0.0.1:%u/", static_cast<unsigned>(m_server.port()));
  url.assign(text);
}

int t_site_preview::start_serving() {
  n_character::t_string problem;
  if (m_server.start_failed(m_options.serve_port, problem)) {
    n_files::print_text(m_err, "yqtbc: %s\n", problem.chars());
    return t_site_server::available() ? 1 : 2;
  }
  n_character::t_string url;
  served_address(url);
  complain(m_err, n_messages::serving, n_messages::t_arguments().add(url.chars()));
  // Seen at once, also where standard error is a pipe that a runtime buffers (Windows).
  std::fflush(m_err);
  return 0;
}

void t_site_preview::site_written(QTBbatchHost& host) {
  n_character::t_string url;
  if (m_options.serve) {
    m_server.serve_folder(host.book_folder().open_output_for_reads());
    m_server.site_written();
    served_address(url);
  } else {
    host.site_address(url);
  }
  if (url.length() == 0) {
    complain(m_err, n_messages::address_no_memory);
    return;
  }
  // The editor form is the diagnostics alone: no address.
  if (!m_options.quiet && m_options.diagnostics != t_batch_options::diagnostics_editor) {
    n_files::print_text(m_out, "%s\n", url.chars());
    std::fflush(m_out);
  }
  if (!m_options.open || m_opened) return;
  m_opened = true;
  n_character::t_string reason;
  if (n_files::open_in_browser_failed(url.chars(), reason)) {
    complain(m_err, n_messages::site_not_opened, n_messages::t_arguments().add(reason.chars()));
  }
}

}  // namespace n_app::n_batch
