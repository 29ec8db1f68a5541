// yqtbc: the batch compiler.
#include <cstdio>

#include "app/batch.h"
#include "app/options.h"
#include "files/os_names.h"
#include "files/process.h"

int main(int argc, char** argv) {
  n_files::prepare_process();
  argv = n_files::os_arguments(argc, argv);
  n_app::t_batch_options options;
  n_character::t_string problem;
  if (n_app::parse_batch_options(argc, argv, options, problem)) {
    n_app::write_batch_usage_error(stderr, problem.chars());
    return 2;
  }
  if (options.help) {
    n_app::write_batch_help(stdout);
    return n_app::finish_output(stdout, 0);
  }
  if (options.version) {
    n_app::write_batch_version(stdout);
    return n_app::finish_output(stdout, 0);
  }
  if (options.init) {
    bool utf8 = options.encoding == n_app::t_batch_options::encoding_utf8;
    int status = n_app::write_starter_set(options.init, options.quiet ? nullptr : stdout, stderr, utf8);
    return n_app::finish_output(stdout, status);
  }
  return n_app::run_batch(options);
}
