// The log file: "yqtb_html.log" in the working directory, which receives the
// start and end banners of a run and nothing else.
#pragma once

#include "frame/file_stream.h"
#include "frame/text_stream.h"

namespace n_app::n_dialog {
// Inside a namespace: a global of this name would take the place of GLib's
// g_log function in the dialog program.
extern n_frame::t_file_stream g_log;
}  // namespace n_app::n_dialog

// One log line: a text stream on g_log that ends with a line feed and a flush.
class t_log_line : public n_frame::t_text_stream {
 public:
  t_log_line() : n_frame::t_text_stream(&n_app::n_dialog::g_log) {}
  ~t_log_line() override;
};

namespace n_app::n_dialog {
// Opens (creates or empties) the log, never through a link; a failure is silent.
void open_log();
void write_start_banner();
void write_end_banner();
}  // namespace n_app::n_dialog
