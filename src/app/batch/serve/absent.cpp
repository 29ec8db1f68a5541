// The site server of a build without an HTTP library: there is none.
#include "app/batch/site_server.h"

#include "messages/catalogue.h"

namespace n_app::n_batch {

bool t_site_server::available() { return false; }

t_site_server::~t_site_server() = default;

bool t_site_server::start_failed(std::uint16_t, n_character::t_string& problem) {
  n_messages::format(problem, n_messages::serve_not_built, n_messages::t_arguments(), n_messages::utf8);
  return true;
}

std::uint16_t t_site_server::port() const { return 0; }

void t_site_server::serve_folder(t_handle folder) {
  if (folder != n_files::t_file::k_no_handle) n_files::t_book_folder::close_reads_root(folder);
}

void t_site_server::site_written() {}

void t_site_server::compile_reported(const t_compile_report&) {}

void t_site_server::stop() {}

}  // namespace n_app::n_batch
