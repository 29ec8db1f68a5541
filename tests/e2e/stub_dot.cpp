// A stand-in for Graphviz's dot.exe, for the Windows map test under Wine
// (windows_map.sh): what it does is chosen by YQTB_STUB_DOT.
//   svg (or unset) reads its input whole, then writes an SVG document that
//          says how many bytes it read and with which arguments it ran;
//   status  writes "planted" to standard error and ends with status 3;
//   hang    reads its input whole, then never ends;
//   deaf    never reads and never ends;
//   flood   reads its input whole, then writes without end;
//   notsvg  reads its input whole, then writes a line that is no SVG;
//   crash   reads its input whole, then ends as an access violation does.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

unsigned long read_all() {
  unsigned long total = 0;
  char block[4096];
  for (;;) {
    int got = _read(0, block, sizeof block);
    if (got <= 0) return total;
    total += static_cast<unsigned long>(got);
  }
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  const char* mode = std::getenv("YQTB_STUB_DOT");
  if (!mode || !*mode) mode = "svg";
  if (std::strcmp(mode, "deaf") == 0) Sleep(INFINITE);
  if (std::strcmp(mode, "status") == 0) {
    std::fputs("planted\n", stderr);
    return 3;
  }
  unsigned long bytes = read_all();
  if (std::strcmp(mode, "hang") == 0) Sleep(INFINITE);
  if (std::strcmp(mode, "crash") == 0) TerminateProcess(GetCurrentProcess(), 0xC0000005u);
  if (std::strcmp(mode, "notsvg") == 0) {
    std::fputs("this is no picture\n", stdout);
    return 0;
  }
  if (std::strcmp(mode, "flood") == 0) {
    for (;;) std::fputs("<svg>", stdout);
  }
  std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- read %lu bytes; arguments:", bytes);
  for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf(" -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8pt\" height=\"8pt\">\n</svg>\n");
  return 0;
}
