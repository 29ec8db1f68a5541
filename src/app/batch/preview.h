// What yqtbc does with a site once a compile wrote it: its address as the
// last line of that compile's output, the browser opened on it once, and
// with --serve the server that shows it and tells the pages shown.
#pragma once

#include <cstdio>

#include "app/batch/options.h"
#include "app/batch/site_server.h"
#include "compiler/diagnostic.h"
#include "frame/array.h"
#include "frame/tstring.h"

class QTBconsoleHost;

namespace n_app::n_batch {

// A warning or error of a compile kept for --serve's panel over the page
// being read (the batch host keeps them).
struct t_kept_diagnostic {
  n_compiler::e_diagnostic_kind kind = n_compiler::diagnostic_error;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  n_character::t_string text;  // UTF-8
};

class t_site_preview {
 public:
  // Lines go to out (none with --quiet or --diagnostics=editor), warnings
  // and notes to err.
  t_site_preview(const t_batch_options& options, std::FILE* out, std::FILE* err)
      : m_options(options), m_out(out), m_err(err) {}
  t_site_preview(const t_site_preview&) = delete;
  t_site_preview& operator=(const t_site_preview&) = delete;

  // --serve: listens on 127.0.0.1 before the first compile and says where on
  // err. The exit status when it cannot (said on err): 2 in a build without
  // a server, else 1; 0 when it serves.
  int start_serving();
  // Ends the server: its connections closed, its threads joined.
  void stop_serving() { m_server.stop(); }

  // After a compile that wrote the site (no error): with --serve the server
  // serves the site's folder as it is now and the pages shown check their
  // files; then the address (the http one with --serve, else the file: URL
  // of its index.html) is printed, and with --open handed to the browser
  // the first time.
  void site_written(QTBconsoleHost& host);
  // After every compile (that opened its document): with --serve the pages
  // shown get its warnings and errors for the panel over the page being read.
  // kept holds the first of each kind, errors and warnings count them all.
  void compile_reported(const n_frame::t_array<t_kept_diagnostic>& kept, std::uint32_t errors, std::uint32_t warnings);

 private:
  // http://127.0.0.1:PORT/
  void served_address(n_character::t_string& url) const;

  const t_batch_options& m_options;
  std::FILE* m_out;
  std::FILE* m_err;
  bool m_opened = false;
  t_site_server m_server;
};

}  // namespace n_app::n_batch
