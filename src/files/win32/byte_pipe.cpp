// Standard input and output as byte streams on Windows: the handles of the
// process, read and written without the C runtime's translation.
#include "files/byte_pipe.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace n_files {

void make_standard_streams_binary() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

e_input_wait wait_for_standard_input(std::int32_t ms) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (GetFileType(input) != FILE_TYPE_PIPE) {
    // A file or a console: a read does not wait for long, or is what is waited for.
    return e_input_wait::ready;
  }
  // A pipe cannot be waited on: it is looked at every few milliseconds.
  ULONGLONG start = GetTickCount64();
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return e_input_wait::ready;  // its end or a failure shows in the read
    }
    if (ms >= 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(ms)) return e_input_wait::quiet;
    Sleep(5);
  }
}

std::uint32_t read_standard_input(void* buffer, std::uint32_t count) {
  DWORD got = 0;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, count, &got, nullptr)) return 0;
  return got;
}

bool write_standard_output_failed(const void* bytes, std::uint32_t count) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD put = 0;
    if (!WriteFile(output, at, count, &put, nullptr) || put == 0) return true;
    at += put;
    count -= put;
  }
  return false;
}

}  // namespace n_files
