// dialog_pace: one compile in the dialog as a user runs it, timed tick by tick.
// The real application object and dialog logic run on the memory window; the
// book is dropped on it and its timer is delivered as the GTK window delivers
// it: an interval of 0 is due again as soon as the previous tick has returned,
// any other interval that long after the previous tick began.
//
// Usage: dialog_pace [--skip-waits] [--console FILE] BOOK
//   --skip-waits   count the time until a tick is due instead of sleeping it
//                  (the waits still count in the dialog's time)
//   --console FILE write the console's final text there (UTF-8, LF line ends)
// Prints one line: seconds=S ticks=N longest_ms=L waited=W verdict=V
// (V: finished, aborted or none). Exit status 0 when the compile ended with a
// verdict, 1 when it did not, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "app/dialog/application.h"
#include "support/memory_window.h"
#include "files/codepage.h"
#include "task/channel.h"

namespace {

double monotonic_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void sleep_seconds(double seconds) {
  timespec span;
  span.tv_sec = static_cast<time_t>(seconds);
  span.tv_nsec = static_cast<long>((seconds - static_cast<double>(span.tv_sec)) * 1e9);
  while (nanosleep(&span, &span) != 0) {
  }
}

struct l_run {
  const char* book = nullptr;  // CP932
  bool skip_waits = false;
  double seconds = 0;
  double waited = 0;
  double longest = 0;
  unsigned long long ticks = 0;
  n_character::t_string console;  // CP932, CR LF
};

// Seconds since the start of the run, with the skipped waits added.
struct l_time {
  double start = monotonic_seconds();
  double skipped = 0;
  double now() const { return monotonic_seconds() - start + skipped; }
};

void play(n_app::n_dialog::t_memory_dialog& dialog, void* context) {
  l_run& run = *static_cast<l_run*>(context);
  n_app::n_dialog::t_memory_window& window = dialog.window();
  l_time time;
  n_app::n_dialog::t_memory_drop drop;
  drop.add_failed(run.book);
  dialog.drop(drop);
  double previous = time.now();
  while (g_application->compiling()) {
    std::uint32_t interval = window.timer_interval(QTBapplication::k_timer);
    if (!window.timer_running(QTBapplication::k_timer)) break;
    double due = previous + interval / 1000.0;
    double wait = due - time.now();
    if (wait > 0) {
      run.waited += wait;
      if (run.skip_waits) time.skipped += wait;
      else sleep_seconds(wait);
    }
    double begin = time.now();
    dialog.send(n_app::n_dialog::message_timer, QTBapplication::k_timer, 0);
    double took = time.now() - begin;
    if (took > run.longest) run.longest = took;
    ++run.ticks;
    previous = begin;
  }
  run.seconds = time.now();
  run.console.assign(window.control_text(n_app::n_dialog::k_control_console));
  if (!g_application->compiling()) dialog.command(n_app::n_dialog::k_control_close);
}

bool ends_with(const n_character::t_string& text, const char* tail) {
  std::size_t length = text.length();
  std::size_t n = std::strlen(tail);
  return length >= n && std::memcmp(text.chars() + length - n, tail, n) == 0;
}

bool write_console_failed(const char* path, const n_character::t_string& console) {
  n_character::t_string shown;
  if (n_files::to_display_utf8_failed(shown, console.text())) return true;
  std::FILE* out = std::fopen(path, "wb");
  if (!out) return true;
  const char* text = shown.text();
  for (; *text; ++text) {
    if (text[0] == '\r' && text[1] == '\n') continue;
    std::fputc(*text, out);
  }
  return std::fclose(out) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  l_run run;
  const char* console_path = nullptr;
  const char* book = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-waits") == 0) run.skip_waits = true;
    else if (std::strcmp(argv[i], "--console") == 0 && i + 1 < argc) console_path = argv[++i];
    else if (argv[i][0] != '-' && !book) book = argv[i];
    else book = nullptr, i = argc;
  }
  if (!book) {
    std::fputs("usage: dialog_pace [--skip-waits] [--console FILE] BOOK\n", stderr);
    return 2;
  }
  // As a drop gives it: absolute.
  n_character::t_string absolute;
  if (book[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    absolute.assign(cwd);
    absolute.append("/");
  }
  absolute.append(book);
  n_character::t_string cp932;
  if (n_files::from_os_name_failed(cp932, absolute.chars())) {
    std::fprintf(stderr, "dialog_pace: %s has no CP932 name\n", book);
    return 2;
  }
  run.book = cp932.chars();

  n_app::n_dialog::set_memory_script(play, &run);
  QTBapplication* application = new QTBapplication();
  n_app::n_dialog::set_memory_script(nullptr, nullptr);
  delete application;
  n_process::t_compile_channel::step();  // the compiler's ended thread goes

  const char* verdict = "none";
  if (ends_with(run.console, "== コンパイルを終了します ==\r\n")) verdict = "finished";
  if (ends_with(run.console, "== 続行不可能なエラーによりコンパイルを中止します ==\r\n")) verdict = "aborted";
  if (console_path && write_console_failed(console_path, run.console)) {
    std::fprintf(stderr, "dialog_pace: cannot write %s\n", console_path);
    return 2;
  }
  std::printf("seconds=%.4f ticks=%llu longest_ms=%.3f waited=%.4f verdict=%s\n", run.seconds, run.ticks,
              run.longest * 1000.0, run.waited, verdict);
  return std::strcmp(verdict, "none") == 0 ? 1 : 0;
}
