// What yqtbc does with a site once a compile wrote it: its address as the
// last line of that compile's output, and the browser opened on it once.
#pragma once

#include <cstdio>

#include "app/options.h"
#include "frame/tstring.h"

class QTBbatchHost;

namespace n_app {

class t_site_preview {
 public:
  // Lines go to out (none with --quiet or --diagnostics=editor), warnings to err.
  t_site_preview(const t_batch_options& options, std::FILE* out, std::FILE* err)
      : m_options(options), m_out(out), m_err(err) {}
  t_site_preview(const t_site_preview&) = delete;
  t_site_preview& operator=(const t_site_preview&) = delete;

  // After a compile that wrote the site (no error): prints its address, the
  // file: URL of its index.html, and with --open hands it to the browser the
  // first time.
  void site_written(const QTBbatchHost& host);

  // The address printed last: the file: URL of the site's index.html.
  static void site_address(const QTBbatchHost& host, n_character::t_string& url);

 private:
  const t_batch_options& m_options;
  std::FILE* m_out;
  std::FILE* m_err;
  bool m_opened = false;
};

}  // namespace n_app
