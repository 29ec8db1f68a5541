// The site server's rules, apart from the HTTP library: which requests get
// which answer, and the reload script that goes into every HTML page sent.
// They run on the server's threads: std::string and the C++ heap, never the
// compile's framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/book_folder.h"
#include "messages/catalogue.h"

namespace n_app::n_batch {

// The path of the server's event stream: it names no file of a site (every
// name that starts with the book folder's temporary prefix is refused).
#define YQTB_EVENTS_PATH "/" YQTB_TEMPORARY_PREFIX "events"
inline constexpr const char k_events_path[] = YQTB_EVENTS_PATH;

struct t_site_answer {
  enum e_kind : std::uint8_t { file, events, refused };
  e_kind kind = refused;
  int status = 0;          // refused: the HTTP status
  const char* reason = "";  // refused: one line for the body (server_text)
  std::string path;        // file: the OS path below the site's folder, "/" between pieces
};

// The answer to a request of method for target (both as sent), whose Host
// header is host (null: none), on the server's port:
// - 403 unless Host is 127.0.0.1 or localhost with the port (DNS rebinding);
// - 405 for any method but GET and HEAD;
// - 400 for a target that is not a path from "/", a bad or encoded "/" or
//   "%", a NUL, a backslash or another control byte, a ":" (a drive or a
//   stream), an empty, "." or ".." piece;
// - 404 for a piece that starts with the compiler's temporary prefix;
// - the event stream, or the file ("/" and a path ending in "/" mean its
//   index.html); the query is ignored.
t_site_answer judge_request(const std::string& method, const char* host, const std::string& target,
                            std::uint16_t port);

// The text of an answer in the language of every message, UTF-8: the
// catalogue's own (static), so the server's threads read it as it is.
const char* server_text(n_messages::e_message message);

// The Content-Type of a file by the extension of its name.
const char* content_type(const std::string& path);
// Whether the file is an HTML page (.html, .htm), which gets the script.
bool is_html(const std::string& path);

// The ETag of a file's bytes (a 64-bit FNV-1a hash, quoted).
std::string content_tag(const std::string& bytes);
// The ETag of a file sent as it is, by its size and the time its bytes last
// changed (quoted; never one that content_tag gives).
std::string file_tag(std::uint64_t size, std::int64_t modified);

// What a Range header asks of a file of size bytes: the whole file (no
// header, another unit, a malformed one, or several ranges: those are not
// answered in parts), one part (first to last, both included, within the
// file), or nothing the file holds (416).
struct t_byte_range {
  enum e_kind : std::uint8_t { whole, part, unsatisfiable };
  e_kind kind = whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
t_byte_range judge_range(const char* range, std::uint64_t size);

// What the panel over the page being read shows of a compile: its errors and
// its warnings, each where it is (its line and column, in words) and its
// text, and the line above each kind; all UTF-8, in the messages' language.
struct t_compile_report {
  struct t_entry {
    std::string where;
    std::string text;
  };
  std::string errors_title;
  std::string warnings_title;
  std::vector<t_entry> errors;
  std::vector<t_entry> warnings;
};
// The report of the outcome-th compile as a JSON object:
// {"outcome":N,"errorsTitle":..,"warningsTitle":..,"errors":[[where,text],..],"warnings":[..]},
// in ASCII alone (every other character, and "<", ">" and "&", as \u), so
// that it is the same in a page of any encoding and cannot end a script.
std::string report_json(const t_compile_report& report, std::uint64_t outcome);

// The reload script of a page sent from a file with tag (of its bytes on
// disk) at the site's generation, with the report of the last compile
// (report_json; none: no report yet); missing: the page of a file not there.
// The script shows the report over the page being read (the page frame, or
// a page shown alone) and follows the reports that come after it.
std::string reload_script(const std::string& tag, std::uint64_t generation, bool missing,
                          const std::string& report = std::string());
// Puts script where a browser runs it in any page, frameset or not: before
// the first "</head", else before the first "<frameset", else before the
// first "</body", else at the end (each sought without regard to case).
// Shift_JIS text is safe: "<" is never the second byte of a character.
void put_script(std::string& page, const std::string& script);
// The page of a missing HTML file: a line saying so, and the script.
std::string missing_page(const std::string& path, std::uint64_t generation, const std::string& report = std::string());

}  // namespace n_app::n_batch
