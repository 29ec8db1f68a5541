// yqtbc: the batch compiler.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/batch.h"

namespace {

const char k_usage[] =
    "usage: yqtbc FILE        compile the YQTB document FILE into FILE's folder/output\n"
    "       yqtbc --init DIR  write a starter book with its templates into DIR\n"
    "       yqtbc --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  // The options are recognised only with their exact argument count; an option with too few or too
  // many arguments falls through to the usage error below.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(k_usage, stdout);
    std::fputs("\nExit status: 0 compiled without errors (warnings allowed), 1 errors were reported,\n"
               "2 the document cannot be opened or the command line is wrong.\n", stdout);
    return n_app::finish_output(stdout, 0);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("yqtbc " YQTB_VERSION);
    return n_app::finish_output(stdout, 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "--init") == 0) {
    return n_app::finish_output(stdout, n_app::write_starter_set(argv[2], stdout, stderr));
  }
  // A document whose name begins with "-" is named as ./-name.
  if (argc != 2 || argv[1][0] == 0 || argv[1][0] == '-') {
    std::fputs(k_usage, stderr);
    // This path has written only to stderr, so it returns its status without finish_output.
    return 2;
  }
  QTBbatchHost host(stdout, isatty(STDOUT_FILENO) != 0);
  int status = host.compile(argv[1]);
  return n_app::finish_output(stdout, status);
}
