// The test link's modal loop: the memory window driven by the installed script.
#include "support/memory_window.h"

namespace n_app::n_dialog {

std::intptr_t run_modal_dialog(t_dialog_procedure procedure) { return run_memory_dialog(procedure); }

}  // namespace n_app::n_dialog
