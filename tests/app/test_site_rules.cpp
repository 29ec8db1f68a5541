// The site server's rules without a server: the answer to each request, and
// where the reload script goes in a page.
#include <gtest/gtest.h>

#include <string>

#include "app/batch/site_rules.h"
#include "support/language.h"

namespace {

using n_app::n_batch::t_site_answer;

// Feeds tables of inputs to free functions and compares what they hand back. One table pairs a
// method, a Host header and a target with the answer expected of judge_request, and a loop picks
// the checks for each row by its status and file. A second table pairs a page with the same page
// marked where put_script inserts. Single checks then cover the generated script, the page for a
// missing file, the content types and the content tags. The tests share only constants, so they
// can run in any order.
struct t_judged {
  const char* method;
  const char* host;  // null: no Host header
  const char* target;
  int status;        // 0: answered with the file below, or the events
  const char* file;  // the file below the site's folder; null: the event stream
};

// The Host values of the accepted rows spell this number out, so a change here needs the same
// change in the table.
constexpr std::uint16_t k_port = 8123;

// The accepted rows show what happens to a target: the query is cut off, a path ending in a slash
// gains index.html, and percent escapes become bytes, so /html/a%20b%23c.png gives "html/a
// b#c.png". The refused rows show that escapes are judged by what they decode to: /%2e%2e/ is
// refused like /../, and /%2Eyqtb-123-4 gets 404 like a name that begins with a plain dot.
const t_judged k_judged[] = {
    {"GET", "127.0.0.1:8123", "/", 0, "index.html"},
    {"HEAD", "localhost:8123", "/index.html", 0, "index.html"},
    {"GET", "LOCALHOST:8123", "/html/page00000001.html?x=1", 0, "html/page00000001.html"},
    {"GET", "127.0.0.1:8123", "/html/", 0, "html/index.html"},
    {"GET", "127.0.0.1:8123", "/html/%E6%A3%AE.png", 0, "html/\xE6\xA3\xAE.png"},
    {"GET", "127.0.0.1:8123", "/html/a%20b%23c.png", 0, "html/a b#c.png"},
    {"GET", "127.0.0.1:8123", "/.yqtb-events", 0, nullptr},
    // The Host of this server alone, with its port.
    {"GET", nullptr, "/", 403, nullptr},
    {"GET", "rebound.example:8123", "/", 403, nullptr},
    {"GET", "127.0.0.1", "/", 403, nullptr},
    {"GET", "127.0.0.1:80", "/", 403, nullptr},
    {"GET", "127.0.0.2:8123", "/", 403, nullptr},
    {"GET", "localhost.:8123", "/", 403, nullptr},
    {"GET", "[::1]:8123", "/", 403, nullptr},
    // Reading only.
    {"POST", "127.0.0.1:8123", "/", 405, nullptr},
    {"PUT", "127.0.0.1:8123", "/index.html", 405, nullptr},
    {"OPTIONS", "127.0.0.1:8123", "/", 405, nullptr},
    {"get", "127.0.0.1:8123", "/", 405, nullptr},
    // Nothing but a path from the site's top.
    {"GET", "127.0.0.1:8123", "", 400, nullptr},
    {"GET", "127.0.0.1:8123", "*", 400, nullptr},
    {"GET", "127.0.0.1:8123", "index.html", 400, nullptr},
    {"GET", "127.0.0.1:8123", "http://127.0.0.1:8123/index.html", 400, nullptr},
    {"GET", "127.0.0.1:8123", "//etc/passwd", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/%2fetc/passwd", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/C:/Windows/win.ini", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/C%3a/Windows/win.ini", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html::$DATA", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/../book.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/html/../../book.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/html/..", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/%2e%2e/book.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/%2E%2e/book.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/.%2e/book.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/./index.html", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/html//page00000001.html", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/html%2f..%2f..%2fbook.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/html\\..\\..\\book.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/html%5c..%5cbook.yqtb", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html%00.png", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html%0a", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html%7f", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html%", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html%4", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html%zz", 400, nullptr},
    {"GET", "127.0.0.1:8123", "/index.html#top", 400, nullptr},
    // A file being written is none of the site's.
    {"GET", "127.0.0.1:8123", "/html/.yqtb-123-4", 404, nullptr},
    {"GET", "127.0.0.1:8123", "/.yqtb-events/x", 404, nullptr},
    {"GET", "127.0.0.1:8123", "/%2Eyqtb-123-4", 404, nullptr},
};

TEST(SiteRules, EveryRequestGetsItsAnswer) {
  for (const t_judged& c : k_judged) {
    // A row without a Host holds null, which must not reach the string concatenation.
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " Host: " + (c.host ? c.host : "(none)"));
    t_site_answer answer = n_app::n_batch::judge_request(c.method, c.host, c.target, k_port);
    // The status has to be looked at first: refused rows hold a null file too, which alone would
    // read as the event stream.
    if (c.status != 0) {
      EXPECT_EQ(answer.kind, t_site_answer::refused);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_NE(std::string(answer.reason), "");
    } else if (!c.file) {
      EXPECT_EQ(answer.kind, t_site_answer::events);
    } else {
      EXPECT_EQ(answer.kind, t_site_answer::file);
      // The expected path has no leading slash and is compared byte for byte after decoding.
      EXPECT_EQ(answer.path, c.file);
    }
  }
  // A browser leaves the default port out.
  EXPECT_EQ(n_app::n_batch::judge_request("GET", "localhost", "/", 80).kind, t_site_answer::file);
}

struct t_placed {
  const char* page;
  const char* with_script;  // @ marks the script
};

// The rows fix an order of places: before the closing head tag, else before the frameset, else
// before the closing body tag, else at the end. The first two rows hold two candidates each, and
// the head wins. Tag names match in either case.
const t_placed k_placed[] = {
    {"<html><head><title>t</title></head><body>x</body></html>", "<html><head><title>t</title>@</head><body>x</body></html>"},
    {"<HTML><HEAD></HEAD><FRAMESET cols=\"1,2\"></FRAMESET></HTML>", "<HTML><HEAD>@</HEAD><FRAMESET cols=\"1,2\"></FRAMESET></HTML>"},
    {"<html><frameset rows=\"*\"><frame src=\"a.html\"></frameset></html>", "<html>@<frameset rows=\"*\"><frame src=\"a.html\"></frameset></html>"},
    {"<body>text</BODY>", "<body>text@</BODY>"},
    {"text alone", "text alone@"},
    // Shift_JIS text: its second bytes are never "<".
    {"<head>\x93\xfa\x96\x7b</head>", "<head>\x93\xfa\x96\x7b@</head>"},
};

TEST(SiteRules, TheScriptGoesWhereEveryPageRunsIt) {
  const std::string script = "<script>S</script>";
  for (const t_placed& c : k_placed) {
    SCOPED_TRACE(c.page);
    std::string page = c.page;
    n_app::n_batch::put_script(page, script);
    std::string wanted = c.with_script;
    wanted.replace(wanted.find('@'), 1, script);
    EXPECT_EQ(page, wanted);
  }
  std::string script_text = n_app::n_batch::reload_script("\"0123456789abcdef\"", 7, false);
  EXPECT_EQ(script_text.rfind("<script>", 0), 0u);
  EXPECT_NE(script_text.find("var sent = '\"0123456789abcdef\"', generation = 7, missing = false, report = null;"),
            std::string::npos);
  std::string reported = n_app::n_batch::reload_script("\"t\"", 2, false, "{\"outcome\":4}");
  EXPECT_NE(reported.find(", report = {\"outcome\":4};"), std::string::npos);
  EXPECT_NE(script_text.find(n_app::n_batch::k_events_path), std::string::npos);
  for (unsigned char c : script_text) EXPECT_LT(c, 0x80) << "ASCII, whatever the page's charset";
  std::string missing = n_app::n_batch::missing_page("html/<page>.html", 3);
  EXPECT_NE(missing.find(reinterpret_cast<const char*>(u8"<p>html/&lt;page&gt;.html は（まだ）サイトにありません。</p>")),
            std::string::npos)
      << missing;
  {
    n_test::t_language_scope english(n_messages::english);
    std::string in_english = n_app::n_batch::missing_page("html/<page>.html", 3);
    EXPECT_NE(in_english.find("<p>html/&lt;page&gt;.html is not in the site (yet).</p>"), std::string::npos) << in_english;
  }
  EXPECT_NE(missing.find("missing = true, report = null;"), std::string::npos);
}

// The panel's report is JSON in ASCII alone: a page in Shift_JIS reads it as
// one in UTF-8 does, and no text of a book can end its script or string.
TEST(SiteRules, TheReportIsAsciiJsonThatNoTextCanBreakOutOf) {
  n_app::n_batch::t_compile_report report;
  report.errors_title = reinterpret_cast<const char*>(u8"エラー2件");
  report.warnings_title = "Warnings (0)";
  report.errors.push_back({"line 3, column 1", "the label (</script><b>\"x\\\n) is not declared"});
  report.errors.push_back({"no line", std::string(reinterpret_cast<const char*>(u8"森\U0001F332")) + "\xFF&"});
  EXPECT_EQ(n_app::n_batch::report_json(report, 7),
            "{\"outcome\":7,\"errorsTitle\":\"\\u30a8\\u30e9\\u30fc2\\u4ef6\",\"warningsTitle\":\"Warnings (0)\","
            "\"errors\":[[\"line 3, column 1\",\"the label (\\u003c/script\\u003e\\u003cb\\u003e\\\"x\\\\\\u000a) is not declared\"],"
            "[\"no line\",\"\\u68ee\\ud83c\\udf32\\ufffd\\u0026\"]],\"warnings\":[]}");
  EXPECT_EQ(n_app::n_batch::report_json(n_app::n_batch::t_compile_report(), 0),
            "{\"outcome\":0,\"errorsTitle\":\"\",\"warningsTitle\":\"\",\"errors\":[],\"warnings\":[]}");
}

TEST(SiteRules, TypesAndTags) {
  EXPECT_STREQ(n_app::n_batch::content_type("html/page00000001.html"), "text/html");
  EXPECT_STREQ(n_app::n_batch::content_type("Index.HTM"), "text/html");
  EXPECT_STREQ(n_app::n_batch::content_type("html/pics/a.PNG"), "image/png");
  EXPECT_STREQ(n_app::n_batch::content_type("html/a.jpeg"), "image/jpeg");
  EXPECT_STREQ(n_app::n_batch::content_type("html.d/readme"), "application/octet-stream");
  EXPECT_TRUE(n_app::n_batch::is_html("index.html"));
  EXPECT_FALSE(n_app::n_batch::is_html("morning.png"));
  EXPECT_EQ(n_app::n_batch::content_tag(""), "\"cbf29ce484222325\"");
  EXPECT_NE(n_app::n_batch::content_tag("a"), n_app::n_batch::content_tag("b"));
  EXPECT_EQ(n_app::n_batch::content_tag("page"), n_app::n_batch::content_tag(std::string("page")));
  // A file sent as it is: its size and time, never a tag of bytes.
  EXPECT_EQ(n_app::n_batch::file_tag(1048576, 0x1234), "\"f100000-1234\"");
  EXPECT_NE(n_app::n_batch::file_tag(1, 2), n_app::n_batch::file_tag(1, 3));
  EXPECT_NE(n_app::n_batch::file_tag(1, 2)[1], n_app::n_batch::content_tag("")[1]);
}

using n_app::n_batch::t_byte_range;

struct t_ranged {
  const char* range;  // null: no header
  std::uint64_t size;
  t_byte_range::e_kind kind;
  std::uint64_t first, last;
};

const t_ranged k_ranged[] = {
    {nullptr, 100, t_byte_range::whole, 0, 0},
    {"bytes=0-10", 100, t_byte_range::part, 0, 10},
    {"bytes=0-0", 100, t_byte_range::part, 0, 0},
    {"Bytes= 90- ", 100, t_byte_range::part, 90, 99},
    {"bytes=90-1000", 100, t_byte_range::part, 90, 99},
    {"bytes=-10", 100, t_byte_range::part, 90, 99},
    {"bytes=-1000", 100, t_byte_range::part, 0, 99},
    // Nothing the file holds.
    {"bytes=100-", 100, t_byte_range::unsatisfiable, 0, 0},
    {"bytes=100-200", 100, t_byte_range::unsatisfiable, 0, 0},
    {"bytes=-0", 100, t_byte_range::unsatisfiable, 0, 0},
    {"bytes=0-", 0, t_byte_range::unsatisfiable, 0, 0},
    {"bytes=-5", 0, t_byte_range::unsatisfiable, 0, 0},
    // Several ranges are answered with the whole file, however many.
    {"bytes=0-10,20-30", 100, t_byte_range::whole, 0, 0},
    {"bytes=0-,0-,0-", 100, t_byte_range::whole, 0, 0},
    {"bytes=0-10,", 100, t_byte_range::whole, 0, 0},
    // What is no byte range is ignored.
    {"bytes=10-5", 100, t_byte_range::whole, 0, 0},
    {"bytes=", 100, t_byte_range::whole, 0, 0},
    {"bytes=-", 100, t_byte_range::whole, 0, 0},
    {"bytes=a-b", 100, t_byte_range::whole, 0, 0},
    {"bytes=1-2x", 100, t_byte_range::whole, 0, 0},
    {"items=0-10", 100, t_byte_range::whole, 0, 0},
    {"bytes=99999999999999999999-", 100, t_byte_range::whole, 0, 0},
};

TEST(SiteRules, OneRangeIsAPartAndSeveralTheWholeFile) {
  for (const t_ranged& c : k_ranged) {
    SCOPED_TRACE(std::string(c.range ? c.range : "(none)") + " of " + std::to_string(c.size));
    t_byte_range range = n_app::n_batch::judge_range(c.range, c.size);
    EXPECT_EQ(range.kind, c.kind);
    if (c.kind != t_byte_range::part) continue;
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
  }
  std::string many = "bytes=0-";
  for (int i = 0; i < 2000; ++i) many += ",0-";
  EXPECT_EQ(n_app::n_batch::judge_range(many.c_str(), 1 << 20).kind, t_byte_range::whole);
}

}  // namespace
