// yqtbc's site after a compile: the address line, the browser, the server.
#include "app/batch/preview.h"

#include <algorithm>
#include <vector>

#include "app/batch/notes.h"
#include "app/compile_host.h"
#include "files/codepage.h"
#include "files/os_names.h"
#include "system/process.h"
#include "system/terminal.h"

namespace n_app::n_batch {

void t_site_preview::served_address(n_character::t_string& url) const {
  // The longest address, with port 65535, is 23 characters. The port is asked of the server
  // because the option may be 0, for a free one.
  char text[32];
  std::snprintf(text, sizeof text, "http://127.0.0.1:%u/", static_cast<unsigned>(m_server.port()));
  url.assign(text);
}

int t_site_preview::start_serving() {
  n_character::t_string problem;
  if (m_server.start_failed(m_options.serve_port, problem)) {
    n_system::print_text(m_err, "yqtbc: %s\n", problem.chars());
    return t_site_server::available() ? 1 : 2;
  }
  n_character::t_string url;
  served_address(url);
  complain(m_err, n_messages::serving, n_messages::t_arguments().add(url.chars()));
  // Seen at once, also where standard error is a pipe that a runtime buffers (Windows).
  std::fflush(m_err);
  return 0;
}

void t_site_preview::compile_reported(const n_frame::t_array<t_kept_diagnostic>& kept, std::uint32_t errors,
                                      std::uint32_t warnings) {
  if (!m_options.serve) return;
  t_compile_report report;
  n_character::t_string text;
  utf8_text(text, n_messages::server_report_errors, n_messages::t_arguments().add(errors));
  report.errors_title = text.text();
  utf8_text(text, n_messages::server_report_warnings, n_messages::t_arguments().add(warnings));
  report.warnings_title = text.text();
  // In the order of their lines (those without one last), each line's in the order reported.
  std::vector<std::uint32_t> order(kept.count());
  for (std::uint32_t i = 0; i < kept.count(); ++i) order[i] = i;
  auto line_of = [&kept](std::uint32_t i) { return kept[i].line == 0 ? UINT32_MAX : kept[i].line; };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return line_of(a) < line_of(b); });
  for (std::uint32_t i : order) {
    const t_kept_diagnostic& diagnostic = kept[i];
    // Where, as the editor form says it: a diagnostic without a column is at the line's start.
    if (diagnostic.line == 0) {
      utf8_text(text, n_messages::server_report_no_line);
    } else {
      utf8_text(text, n_messages::server_report_line,
                n_messages::t_arguments().add(diagnostic.line).add(diagnostic.column == 0 ? 1 : diagnostic.column));
    }
    auto& entries = diagnostic.kind == n_compiler::diagnostic_warning ? report.warnings : report.errors;
    entries.push_back({text.text(), diagnostic.text.text()});
  }
  m_server.compile_reported(report);
}

void t_site_preview::site_written(QTBconsoleHost& host) {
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
    n_system::print_text(m_out, "%s\n", url.chars());
    std::fflush(m_out);
  }
  if (!m_options.open || m_opened) return;
  m_opened = true;
  n_character::t_string reason;
  if (n_system::open_in_browser_failed(url.chars(), reason)) {
    complain(m_err, n_messages::site_not_opened, n_messages::t_arguments().add(reason.chars()));
  }
}

}  // namespace n_app::n_batch
