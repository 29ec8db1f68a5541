// What the two programs make sure of about their process before anything
// else is opened, and the one file they open outside the file object.
#pragma once

#include <cstdio>

namespace n_files {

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

}  // namespace n_files
