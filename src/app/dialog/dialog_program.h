// The dialog program's main routine, the same on every system: the log with
// its two banners around the application object, whose construction runs the
// dialog.
#pragma once

#include "app/dialog/window.h"

namespace n_app::n_dialog {

// True when no window could be shown: that run has no normal end, so the
// log keeps the start banner alone. The documents named on the command line
// (command_line_documents; null for none) are released by the run; the first
// is compiled as if it were dropped.
bool run_dialog_program_failed(t_drop* documents);

}  // namespace n_app::n_dialog
