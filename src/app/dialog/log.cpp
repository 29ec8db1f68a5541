// The log file yqtb_html.log and its two banners.
#include "app/dialog/log.h"

#include "system/process.h"

namespace n_app::n_dialog {
n_frame::t_file_stream g_log;
}  // namespace n_app::n_dialog

t_log_line::~t_log_line() {
  n_app::n_dialog::g_log.write("\n", 1);
  n_app::n_dialog::g_log.flush_failed();
}

namespace n_app::n_dialog {

void open_log() {
  g_log.close();
  if (g_log.is_open()) return;
  // A link or a second name at the log's place is left alone: no log then.
  g_log.attach_failed(n_system::open_own_file("yqtb_html.log", true), "yqtb_html.log", -1, true);
}

void write_start_banner() { t_log_line().write_text("===== application started =====\n\n"); }

void write_end_banner() { t_log_line().write_text("\n\n===== program termination correctly ====="); }

}  // namespace n_app::n_dialog
