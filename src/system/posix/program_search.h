// Where the programs this one starts are found on POSIX: Graphviz's dot for
// the map, xdg-open for the browser.
#pragma once

#include "frame/tstring.h"

namespace n_system::n_posix {

// The program in the first absolute folder of PATH that holds it as an
// executable file, into found; a relative folder (also the empty one) is
// never searched, so that a book's folder cannot bring the program that its
// compile starts. False when there is none.
bool found_on_path(n_character::t_string& found, const char* program);

}  // namespace n_system::n_posix
