// The site served over HTTP for yqtbc --serve: 127.0.0.1 only, on threads of
// its own beside the compile. Files are read below the site's folder through
// the book folder's confined reads (no link out of the site is followed);
// every HTML page gets, in the answer alone, the script that reloads its
// frame after each compile that wrote the site (app/batch/site_rules.h).
#pragma once

#include <cstdint>

#include "app/batch/site_rules.h"
#include "files/book_folder.h"
#include "frame/tstring.h"

namespace n_app::n_batch {

class t_site_server {
 public:
  using t_handle = n_files::t_book_folder::t_handle;

  // Whether this build has a server (false where no HTTP library was found).
  static bool available();

  t_site_server() = default;
  t_site_server(const t_site_server&) = delete;
  t_site_server& operator=(const t_site_server&) = delete;
  ~t_site_server();  // stops

  // Binds 127.0.0.1:port (0: a free port) and starts serving; true when it
  // cannot, problem saying why in one line.
  bool start_failed(std::uint16_t port, n_character::t_string& problem);
  // The port it listens on (0 before start).
  std::uint16_t port() const;
  // The folder served from now on, a handle of the book folder's reads that
  // the server now owns; none: every file is missing.
  void serve_folder(t_handle folder);
  // A compile wrote the site: the pages shown check their files.
  void site_written();
  // A compile ended, with or without errors: the pages shown show its
  // report over the page being read (none when it reported nothing), and so
  // do the pages sent from now on. Only the answers carry it.
  void compile_reported(const t_compile_report& report);
  // Ends every connection and joins the threads.
  void stop();

 private:
  struct l_state;
  l_state* m_state = nullptr;
};

}  // namespace n_app::n_batch
