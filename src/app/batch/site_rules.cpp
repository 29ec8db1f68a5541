// The site server's rules: the requests it answers, and the reload script.
#include "app/batch/site_rules.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/characters.h"

namespace n_app::n_batch {

namespace {

// A file being written is never served.
constexpr const char k_temporary[] = YQTB_TEMPORARY_PREFIX;

bool same_letters(const std::string& a, const std::string& b) {
  return n_character::same_folded(a.data(), a.size(), b.data(), b.size());
}

// Where needle (in lower case) first occurs in text, without regard to case; npos if nowhere.
std::size_t find_letters(const std::string& text, const char* needle) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (n_character::begins_folded(text.data() + at, text.size() - at, needle)) return at;
  }
  return std::string::npos;
}

bool host_allowed(const char* host, std::uint16_t port) {
  if (!host) return false;
  std::string given(host);
  std::string with_port = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost"}) {
    // The whole header value has to match: on port 8080 "LOCALHOST:8080" passes, while
    // "localhost", "localhost:80801" and "localhost.:8080" do not.
    if (same_letters(given, name + with_port)) return true;
    // A browser leaves the default port out.
    if (port == 80 && same_letters(given, name)) return true;
  }
  return false;
}

t_site_answer refuse(int status, n_messages::e_message reason) {
  t_site_answer answer;
  answer.status = status;
  answer.reason = server_text(reason);
  return answer;
}

}  // namespace

t_site_answer judge_request(const std::string& method, const char* host, const std::string& target,
                            std::uint16_t port) {
  if (!host_allowed(host, port)) return refuse(403, n_messages::server_host_refused);
  if (method != "GET" && method != "HEAD") return refuse(405, n_messages::server_method_refused);
  if (target.empty() || target[0] != '/') return refuse(400, n_messages::server_not_a_path);
  std::string raw = target.substr(0, target.find('?'));
  std::string path;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '#') return refuse(400, n_messages::server_fragment);
    if (c == '%') {
      int byte = n_character::percent_unescape(raw.data() + i, raw.size() - i);
      if (byte < 0) return refuse(400, n_messages::server_bad_escape);
      c = static_cast<char>(byte);
      i += 2;
      // An escaped separator would make two pieces one name.
      if (c == '/') return refuse(400, n_messages::server_escaped_slash);
    }
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\' || c == ':') {
      return refuse(400, n_messages::server_bad_byte);
    }
    path += c;
  }
  t_site_answer answer;
  if ("/" + path == k_events_path) {
    answer.kind = t_site_answer::events;
    return answer;
  }
  // Every piece is a name: none empty (but a last one), "." or "..".
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool last = end == std::string::npos;
    if (piece.empty() && !last) return refuse(400, n_messages::server_empty_piece);
    if (piece == "." || piece == "..") return refuse(400, n_messages::server_dot_piece);
    if (piece.compare(0, sizeof k_temporary - 1, k_temporary) == 0) return refuse(404, n_messages::server_no_file);
    if (last) break;
    start = end + 1;
  }
  if (path.empty() || path.back() == '/') path += "index.html";
  answer.kind = t_site_answer::file;
  answer.path = path;
  return answer;
}

const char* content_type(const std::string& path) {
  struct l_type {
    const char* extension;
    const char* type;
  };
  static const l_type k_types[] = {
      {".html", "text/html"},  {".htm", "text/html"},        {".css", "text/css"},
      {".js", "text/javascript"}, {".png", "image/png"},     {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"},        {".svg", "image/svg+xml"},
      {".webp", "image/webp"}, {".bmp", "image/bmp"},        {".ico", "image/x-icon"},
      {".txt", "text/plain"},  {".mp3", "audio/mpeg"},       {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},   {".mp4", "video/mp4"},        {".webm", "video/webm"},
  };
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  // A dot in a folder's name is no extension: in "v1.2/readme" the last slash follows the dot, so
  // the general type is returned.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = path.substr(dot);
    for (const l_type& known : k_types) {
      if (same_letters(extension, known.extension)) return known.type;
    }
  }
  return "application/octet-stream";
}

// The comparison is exact: a charset added to the table's HTML entries would make this false, and
// pages would go out without the reload script.
bool is_html(const std::string& path) { return std::strcmp(content_type(path), "text/html") == 0; }

// The tag is taken from the bytes before the script goes in, since the script carries the
// generation and would change the tag with each compile. The product wraps modulo 2^64, as the
// hash needs. The text takes 16 digits, two quotes and a NUL, 19 of the 24 chars.
std::string content_tag(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3u;
  }
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

std::string file_tag(std::uint64_t size, std::int64_t modified) {
  char text[48];
  std::snprintf(text, sizeof text, "\"f%llx-%llx\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(modified));
  return text;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The decimal number at the start of text into value, text moved past it;
// false when there is none or it does not fit.
bool took_number(const char*& text, std::uint64_t& value) {
  if (*text < '0' || *text > '9') return false;
  value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    std::uint64_t digit = static_cast<std::uint64_t>(*text - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

t_byte_range judge_range(const char* range, std::uint64_t size) {
  t_byte_range whole;
  if (!range) return whole;
  const char* at = range;
  while (is_blank(*at)) ++at;
  if (!n_character::begins_folded(at, std::strlen(at), "bytes=")) return whole;
  at += 6;
  while (is_blank(*at)) ++at;
  std::uint64_t first = 0, last = 0;
  bool from_end = *at == '-';
  if (from_end) ++at;
  if (!took_number(at, first)) return whole;
  bool open_end = false;
  if (!from_end) {
    if (*at != '-') return whole;
    ++at;
    open_end = !took_number(at, last);
  }
  while (is_blank(*at)) ++at;
  // Several ranges, or anything after the one, are answered with the whole file.
  if (*at) return whole;
  t_byte_range answer;
  if (from_end) {
    // The last first bytes.
    if (first == 0 || size == 0) {
      answer.kind = t_byte_range::unsatisfiable;
      return answer;
    }
    answer.kind = t_byte_range::part;
    answer.first = first >= size ? 0 : size - first;
    answer.last = size - 1;
    return answer;
  }
  if (!open_end && last < first) return whole;
  if (first >= size) {
    answer.kind = t_byte_range::unsatisfiable;
    return answer;
  }
  answer.kind = t_byte_range::part;
  answer.first = first;
  answer.last = open_end || last >= size ? size - 1 : last;
  return answer;
}

namespace {

// The page's own values come first: sent (its file's tag as it was sent, ""
// for a page of a missing file), generation (the compiles the server had
// seen), missing. One page of a browser listens for the compiles (the top
// one of a window, when it is ours, and of those the one holding the lock);
// after each every window's top page checks its file: changed, it is shown
// again (a frameset keeps the pages its frames show for its next load);
// gone, the frame falls back to the frameset around it, reloaded, or to the
// site's start; unchanged, a frameset lets its frames check theirs.
const char k_script[] = R"(<script>/* yqtbc --serve: the frame shows each new compile */
(function () {
  var w = window, kept = "yqtb-frames " + location.pathname;
  function here() { return location.href.replace(/#.*$/, ""); }
  function ours(f) { try { return f.__yqtbCheck ? f : null; } catch (e) { return null; } }
  function framed() { return document.querySelectorAll("frame[name], iframe[name]"); }
  // The last compile's warnings and errors over the page being read: the
  // page frame, or a page shown alone; nothing when it reported none.
  function holder() {
    return w.name === "frame_page" || (w.top === w && !document.querySelector("frameset"));
  }
  function listed(parent, entries) {
    var list = document.createElement("ul");
    list.style.cssText = "margin:.2em 0 0;padding-left:1.5em";
    for (var i = 0; i < entries.length; i++) {
      var item = document.createElement("li"), where = document.createElement("b");
      where.textContent = entries[i][0];
      item.appendChild(where);
      item.appendChild(document.createTextNode(" " + entries[i][1]));
      list.appendChild(item);
    }
    parent.appendChild(list);
  }
  function showReport() {
    var old = document.getElementById("yqtb-report");
    if (old) old.parentNode.removeChild(old);
    if (!report || !document.body || !holder()) return;
    var errors = report.errors, warnings = report.warnings;
    if (!errors.length && !warnings.length) return;
    var box = document.createElement("div");
    box.id = "yqtb-report";
    box.setAttribute("role", errors.length ? "alert" : "status");
    box.style.cssText = "position:fixed;left:0;right:0;top:0;z-index:2147483647;max-height:60%;overflow:auto;" +
      "box-sizing:border-box;margin:0;padding:.5em 1em;font:14px/1.5 sans-serif;text-align:left;color:#212121;" +
      "box-shadow:0 2px 6px rgba(0,0,0,.3);" + (errors.length ?
      "background:#ffebee;border-bottom:3px solid #c62828" : "background:#fff8e1;border-bottom:2px solid #f9a825");
    if (errors.length) {
      var title = document.createElement("div");
      title.style.cssText = "font-weight:bold;color:#b71c1c";
      title.textContent = report.errorsTitle;
      box.appendChild(title);
      listed(box, errors);
    }
    if (warnings.length) {
      var more = document.createElement("details"), summary = document.createElement("summary");
      summary.style.cssText = "cursor:pointer;color:#5d4037";
      summary.textContent = report.warningsTitle;
      more.appendChild(summary);
      listed(more, warnings);
      box.appendChild(more);
    }
    document.body.appendChild(box);
  }
  w.__yqtbReport = function (given) {
    if (report && given.outcome < report.outcome) return;
    report = given;
    showReport();
    for (var i = 0; i < w.frames.length; i++) {
      var mine = ours(w.frames[i]);
      if (mine && mine.__yqtbReport) mine.__yqtbReport(given);
    }
  };
  function reported(text) {
    var given = null;
    try { given = JSON.parse(text); } catch (e) { return; }
    if (given && (!report || given.outcome !== report.outcome)) w.__yqtbReport(given);
  }
  function head(then) {
    fetch(here(), { method: "HEAD", cache: "no-store" }).then(then, function () {});
  }
  function keepFrames() {
    var pages = {}, list = framed();
    for (var i = 0; i < list.length; i++) {
      try { pages[list[i].name] = list[i].contentWindow.location.href; } catch (e) {}
    }
    try { sessionStorage.setItem(kept, JSON.stringify(pages)); } catch (e) {}
  }
  function restoreFrames() {
    var pages = null;
    try { pages = JSON.parse(sessionStorage.getItem(kept)); sessionStorage.removeItem(kept); } catch (e) {}
    if (!pages) return;
    document.addEventListener("DOMContentLoaded", function () {
      var list = framed();
      for (var i = 0; i < list.length; i++) {
        var page = pages[list[i].name];
        if (page && page.indexOf(location.origin + "/") === 0 && list[i].src !== page) list[i].src = page;
      }
    });
  }
  function checkFrames() {
    for (var i = 0; i < w.frames.length; i++) {
      var f = w.frames[i], mine = ours(f);
      if (mine) mine.__yqtbCheck();
      else try { f.location.reload(); } catch (e) {}
    }
  }
  function fallBack() {
    var top = w.top !== w ? ours(w.top) : null;
    if (top) top.__yqtbGone(); else location.replace("/");
  }
  w.__yqtbGone = function () {
    try { sessionStorage.removeItem(kept); } catch (e) {}
    head(function (r) { if (r.ok) location.reload(); else location.replace("/"); });
  };
  w.__yqtbCheck = function () {
    head(function (r) {
      if (r.status === 404) return fallBack();
      if (!r.ok) return;
      if (r.headers.get("ETag") !== sent) {
        if (w.frames.length) keepFrames();
        location.reload();
      } else {
        checkFrames();
      }
    });
  };
  function news(now) {
    if (now !== generation) { generation = now; w.__yqtbCheck(); }
  }
  // A browser keeps one stream, whatever its windows: the one that holds the
  // lock listens and tells the others; when it goes, the next one takes
  // over. Without locks or channels a window listens while it is shown.
  function listen() {
    var channel = null;
    try { channel = new BroadcastChannel("yqtb-events"); } catch (e) {}
    if (channel && navigator.locks) {
      channel.onmessage = function (e) {
        if (e.data && e.data.report !== undefined) reported(e.data.report);
        else if (e.data) news(Number(e.data.generation));
      };
      navigator.locks.request("yqtb-events", function () {
        return new Promise(function () {
          var events = new EventSource(")" YQTB_EVENTS_PATH R"(");
          events.onmessage = function (e) {
            channel.postMessage({ generation: e.data });
            news(Number(e.data));
          };
          events.addEventListener("report", function (e) {
            channel.postMessage({ report: e.data });
            reported(e.data);
          });
        });
      });
      return;
    }
    var source = null;
    function follow() {
      if (document.visibilityState === "hidden") {
        if (source) source.close();
        source = null;
      } else if (!source) {
        source = new EventSource(")" YQTB_EVENTS_PATH R"(");
        source.onmessage = function (e) { news(Number(e.data)); };
        source.addEventListener("report", function (e) { reported(e.data); });
      }
    }
    document.addEventListener("visibilitychange", follow);
    follow();
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", showReport);
  else showReport();
  if (!missing) restoreFrames();
  else if (w.top !== w) fallBack();
  if ((w.top === w || !ours(w.top)) && w.EventSource) listen();
})();
</script>
)";

}  // namespace

namespace {

// The code point of the UTF-8 sequence at text[at], at moved past it; U+FFFD
// for a byte that begins none.
std::uint32_t next_code_point(const std::string& text, std::size_t& at) {
  unsigned char lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  std::uint32_t length = n_character::utf8_width(lead);
  if (length == 1) return 0xFFFD;
  std::uint32_t c = lead & (0x3F >> (length - 1));
  for (std::uint32_t i = 1; i < length; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return 0xFFFD;
    c = c << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? 0xFFFD : c;
}

void put_unit(std::string& out, std::uint32_t unit) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
  out += escaped;
}

// text as a JSON string in ASCII alone.
void put_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t c = next_code_point(text, at);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&') {
      out += static_cast<char>(c);
    } else if (c >= 0x10000) {
      put_unit(out, 0xD800 + ((c - 0x10000) >> 10));
      put_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put_unit(out, c);
    }
  }
  out += '"';
}

void put_entries(std::string& out, const std::vector<t_compile_report::t_entry>& entries) {
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    put_json_string(out, entries[i].where);
    out += ',';
    put_json_string(out, entries[i].text);
    out += ']';
  }
  out += ']';
}

}  // namespace

std::string report_json(const t_compile_report& report, std::uint64_t outcome) {
  std::string out = "{\"outcome\":" + std::to_string(outcome) + ",\"errorsTitle\":";
  put_json_string(out, report.errors_title);
  out += ",\"warningsTitle\":";
  put_json_string(out, report.warnings_title);
  out += ",\"errors\":";
  put_entries(out, report.errors);
  out += ",\"warnings\":";
  put_entries(out, report.warnings);
  out += '}';
  return out;
}

std::string reload_script(const std::string& tag, std::uint64_t generation, bool missing, const std::string& report) {
  std::string script(k_script);
  std::string values = "\n  var sent = '" + tag + "', generation = " + std::to_string(generation) +
                       ", missing = " + (missing ? "true" : "false") + ", report = " +
                       (report.empty() ? "null" : report) + ";";
  script.insert(script.find("(function () {") + std::strlen("(function () {"), values);
  return script;
}

void put_script(std::string& page, const std::string& script) {
  // The order of this list decides, not the place in the page: a later "</head" wins over an
  // earlier "<frameset".
  for (const char* before : {"</head", "<frameset", "</body"}) {
    std::size_t at = find_letters(page, before);
    if (at != std::string::npos) {
      page.insert(at, script);
      return;
    }
  }
  page += script;
}

const char* server_text(n_messages::e_message message) {
  return n_messages::pattern(message, n_messages::language(), n_messages::utf8);
}

std::string missing_page(const std::string& path, std::uint64_t generation, const std::string& report) {
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><title>404</title></head>\n<body><p>";
  // The catalogue's line, the path (escaped) where it names it.
  std::string line = server_text(n_messages::server_missing_page);
  std::size_t at = line.find("{path}");
  page += line.substr(0, at);
  for (char c : path) {
    if (c == '<') page += "&lt;";
    else if (c == '>') page += "&gt;";
    else if (c == '&') page += "&amp;";
    else page += c;
  }
  if (at != std::string::npos) page += line.substr(at + 6);
  page += "</p></body></html>\n";
  put_script(page, reload_script("", generation, true, report));
  return page;
}

}  // namespace n_app::n_batch
