// What the Win32 file layer and the book folder share about names and handles.
#pragma once

#include <windows.h>

#include "frame/win32/wide.h"

namespace n_files::n_win32 {

// Names on Windows are compared without regard to case; -1: terminated.
bool same_text(const wchar_t* a, std::int32_t a_length, const wchar_t* b, std::int32_t b_length);

// The path the system resolved for an open handle ("\\?\C:\..."), without a
// separator at its end; true when it cannot say.
bool resolve_path_failed(HANDLE handle, n_frame::t_wide& out);

// Whether the name path is a link: a reparse point, or a name the system
// resolves to another place (a link the attributes do not show).
bool is_link(const wchar_t* path, DWORD attributes);

// Removes the link at path itself, never what it leads to: the name is opened
// as the reparse point it is, and only when the handle is that name and no
// other place is it deleted. True when it was not removed.
bool remove_link_failed(const wchar_t* path);

}  // namespace n_files::n_win32
