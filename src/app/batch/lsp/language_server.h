// yqtbc --lsp: the language server's entry.
#pragma once

namespace n_app::n_batch::n_lsp {

// Serves the client on standard input and output until it says exit or
// goes away; answers the exit status (0 after shutdown, else 1).
int run_language_server();

}  // namespace n_app::n_batch::n_lsp
