// yqtbc --lsp: the language server's entry.
#pragma once

namespace n_app::n_batch::n_lsp {

// Serves the client on standard input and output until it says exit or
// goes away; answers the exit status (0 after shutdown, else 1). The
// client's locale chooses the messages' language unless language_given.
int run_language_server(bool language_given);

}  // namespace n_app::n_batch::n_lsp
