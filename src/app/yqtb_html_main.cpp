// yqtb_html: the converter dialog.
#include <clocale>
#include <new>

#include "app/application.h"
#include "app/log.h"
#include "files/environment.h"
#include "files/process.h"
#include "frame/allocator.h"

namespace {

// The log with its two banners around the dialog, which runs inside the
// application object's construction. False when no window could be shown:
// that run has no normal end, so the log keeps the start banner alone.
bool main_routine() {
  n_app::open_log();
  n_app::write_start_banner();
  bool shown = true;
  void* block = n_memory::t_allocator::allocate(sizeof(QTBapplication));
  QTBapplication* application = block ? ::new (block) QTBapplication() : nullptr;
  if (application) {
    shown = application->dialog_shown();
    application->~QTBapplication();
    n_memory::t_allocator::release(application);
  }
  if (shown) n_app::write_end_banner();
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  n_files::prepare_process();
  std::setlocale(LC_ALL, "");
  // Linux has no COM, common-controls or ATL module to start; the toolkit is
  // started by the window when the dialog opens.
  n_character::t_string command_line;
  n_frame::make_command_line(command_line, argc, argv);
  void* block = n_memory::t_allocator::allocate(sizeof(n_frame::t_environment));
  n_frame::t_environment* environment =
      block ? ::new (block) n_frame::t_environment(command_line.chars() ? command_line.chars() : "") : nullptr;
  bool shown = main_routine();
  if (environment) {
    environment->~t_environment();
    n_memory::t_allocator::release(environment);
  }
  // A run in which no window could be shown at all is the one failure.
  return shown ? 0 : 1;
}
