// The dialog program's main routine, the same on every system: the log with
// its two banners around the application object, whose construction runs the
// dialog.
#pragma once

namespace n_app::n_dialog {

// True when no window could be shown: that run has no normal end, so the
// log keeps the start banner alone.
bool run_dialog_program_failed();

}  // namespace n_app::n_dialog
