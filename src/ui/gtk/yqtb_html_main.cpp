// yqtb_html: the converter dialog.
#include <clocale>
#include <new>

#include "app/dialog/dialog_program.h"
#include "app/dialog/window.h"
#include "files/environment.h"
#include "frame/allocator.h"
#include "system/process.h"

int main(int argc, char** argv) {
  n_system::prepare_process();
  std::setlocale(LC_ALL, "");
  // Linux has no COM, common-controls or ATL module to start; the toolkit is
  // started by the window when the dialog opens.
  n_character::t_string command_line;
  n_files::make_command_line_failed(command_line, argc, argv);
  void* block = n_memory::t_allocator::allocate(sizeof(n_files::t_environment));
  n_files::t_environment* environment =
      block ? ::new (block) n_files::t_environment(command_line.text()) : nullptr;
  // A document named on the command line is compiled as if it were dropped:
  // how a desktop opens a document with this program.
  bool shown = !n_app::n_dialog::run_dialog_program_failed(n_app::n_dialog::command_line_documents(argc, argv));
  if (environment) {
    environment->~t_environment();
    n_memory::t_allocator::release(environment);
  }
  // A run in which no window could be shown at all is the one failure.
  return shown ? 0 : 1;
}
