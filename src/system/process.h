// What the two programs make sure of about their process before anything
// else is opened, and the one file they open outside the file object.
#pragma once

#include <cstdio>

#include "frame/tstring.h"

namespace n_system {

// Descriptors 0, 1 and 2 are open (a closed one onto the null device), so
// that no file opened later takes the place of a standard stream; a file-size
// limit makes a write fail instead of ending the process, and so does a
// pipe whose reader has gone (a program this one starts should restore
// SIGPIPE).
void prepare_process();

// The OS-named file opened for writing from its start, emptied, with the C
// runtime's newline translation when text is set; null when it cannot be,
// and when the name is a link, is no regular file or has other hard links:
// those are left as they are.
std::FILE* open_own_file(const char* os_name, bool text);

// Hands url to the user's default browser, never through a shell: xdg-open
// found in an absolute folder of PATH, never in the working one (POSIX; its
// output goes to standard error, it is not waited for and a Ctrl-C of this
// program does not reach it), ShellExecuteW on Windows. True when the opener could not be started, reason saying why.
bool open_in_browser_failed(const char* url, n_character::t_string& reason);

}  // namespace n_system
