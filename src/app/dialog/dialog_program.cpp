// run_dialog_program: the log's two banners around the application object.
#include "app/dialog/dialog_program.h"

#include <new>

#include "app/dialog/application.h"
#include "app/dialog/log.h"
#include "frame/allocator.h"
#include "messages/catalogue.h"

namespace n_app::n_dialog {

bool run_dialog_program_failed(t_drop* documents) {
  // The dialog speaks the user's language: the locale's, or on Windows the interface's.
  n_messages::set_language(n_messages::environment_language());
  open_log();
  write_start_banner();
  bool shown = true;
  void* block = n_memory::t_allocator::allocate(sizeof(QTBapplication));
  QTBapplication* application = block ? ::new (block) QTBapplication(documents) : nullptr;
  if (!application && documents) documents->release();
  if (application) {
    shown = application->dialog_shown();
    application->~QTBapplication();
    n_memory::t_allocator::release(application);
  }
  if (shown) write_end_banner();
  return !shown;
}

}  // namespace n_app::n_dialog
