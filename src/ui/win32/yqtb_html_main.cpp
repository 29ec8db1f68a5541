// yqtb_html.exe: the converter dialog's entry on Windows, in the platform's
// order: the locale, COM, the common controls, the environment from the full
// command line, the main routine, then the same undone in reverse. The exit
// code is 0 whatever happened.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <clocale>
#include <new>

#include "app/dialog/dialog_program.h"
#include "app/dialog/window.h"
#include "files/environment.h"
#include "files/os_names.h"
#include "frame/allocator.h"
#include "system/process.h"

namespace {

constexpr DWORD k_control_classes = ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                    ICC_TAB_CLASSES | ICC_DATE_CLASSES | ICC_INTERNET_CLASSES;
static_assert(k_control_classes == 0x90F && sizeof(INITCOMMONCONTROLSEX) == 8);

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  n_system::prepare_process();
  std::setlocale(LC_ALL, "");
  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), k_control_classes};
  InitCommonControlsEx(&controls);
  // No ATL module: mingw-w64 has none, and nothing hosts a control in its windows.

  n_character::t_string command_line;
  n_files::make_command_line_failed(command_line, 0, nullptr);
  void* block = n_memory::t_allocator::allocate(sizeof(n_files::t_environment));
  n_files::t_environment* environment =
      block ? ::new (block) n_files::t_environment(command_line.chars() ? command_line.chars() : "") : nullptr;
  // A document named on the command line is compiled as if it were dropped:
  // how the shell opens a document with this program.
  int argc = 0;
  char** argv = n_files::os_arguments(argc, nullptr);
  n_app::n_dialog::run_dialog_program_failed(n_app::n_dialog::command_line_documents(argc, argv));
  if (environment) {
    environment->~t_environment();
    n_memory::t_allocator::release(environment);
  }
  CoUninitialize();
  return 0;
}
