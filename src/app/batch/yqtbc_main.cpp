// yqtbc: the batch compiler.
#include <cstdio>

#include "app/batch/batch.h"
#include "app/batch/explain.h"
#include "app/batch/lsp/language_server.h"
#include "app/batch/options.h"
#include "app/batch/play.h"
#include "files/os_names.h"
#include "system/process.h"

int main(int argc, char** argv) {
  n_system::prepare_process();
  argv = n_files::os_arguments(argc, argv);
  n_messages::set_language(n_app::n_batch::command_line_language(argc, argv));
  n_app::n_batch::t_batch_options options;
  n_character::t_string problem;
  if (n_app::n_batch::parse_batch_options_failed(argc, argv, options, problem)) {
    n_app::n_batch::write_batch_usage_error(stderr, problem.chars());
    return 2;
  }
  if (options.help) {
    n_app::n_batch::write_batch_help(stdout);
    return n_app::n_batch::finish_output(stdout, 0);
  }
  if (options.explain) {
    int status = n_app::n_batch::explain_message(options.explain, stdout, stderr);
    return n_app::n_batch::finish_output(stdout, status);
  }
  if (options.version) {
    n_app::n_batch::write_batch_version(stdout);
    return n_app::n_batch::finish_output(stdout, 0);
  }
  if (options.init) {
    // The starter book is what today's editors save, unless Shift_JIS is asked for.
    bool utf8 = options.encoding != n_app::n_batch::t_batch_options::encoding_shift_jis;
    // An English starter for English messages: --lang=en, or an English locale.
    bool english = n_messages::language() == n_messages::english;
    int status = n_app::n_batch::write_starter_set(options.init, options.quiet ? nullptr : stdout, stderr, utf8, english);
    return n_app::n_batch::finish_output(stdout, status);
  }
  if (options.lsp) return n_app::n_batch::n_lsp::run_language_server(options.language_given);
  if (options.play) return n_app::n_batch::play_book(options, stdin, stdout);
  return n_app::n_batch::run_batch(options);
}
