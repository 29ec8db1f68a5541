// End-to-end tests of the preview while writing: the site's address that ends
// a compile, --open with an opener of the test's own first on PATH, and
// --serve asked over real connections. Literals stay UTF-8: they are
// compared with the program's UTF-8 output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char k_done[] = "== コンパイルを終了します ==";
const char k_failed[] = "== 続行不可能なエラーによりコンパイルを中止します ==";

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    m_dir = fs::canonical(m_temp.path());
    const char* path = std::getenv("PATH");
    m_path = path ? path : "";
  }
  void TearDown() override { setenv("PATH", m_path.c_str(), 1); }

  // The example book in a folder whose name a shell would split.
  fs::path place_book() {
    fs::path folder = m_dir / "my book & 'notes'";
    fs::create_directories(folder);
    fs::copy(YQTB_EXAMPLE_BOOK, folder, fs::copy_options::recursive);
    return folder;
  }

  // PATH starts with a folder holding an xdg-open that writes each of its
  // arguments on a line of opened.txt; with none, PATH is that folder alone
  // and holds no opener.
  void put_opener_first(bool with_opener) {
    fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    if (with_opener) {
      fs::path opener = bin / "xdg-open";
      n_test::write_bytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_log().string() + "'\n");
      chmod(opener.c_str(), 0755);
    }
    std::string path = bin.string();
    if (with_opener) path += ":" + m_path;
    setenv("PATH", path.c_str(), 1);
  }
  fs::path opened_log() const { return m_dir / "opened.txt"; }

  // What the opener was given, once its line has come (or after ms).
  std::string opened(int ms = 5000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!fs::exists(opened_log()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The opener writes its line at once; give a second call time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return n_test::read_bytes(opened_log());
  }

  static std::string address(const fs::path& site) {
    std::string url = "file://";
    for (unsigned char c : (site / "index.html").string()) {
      bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += plain ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    return url;
  }

  t_temp_folder m_temp{"yqtbc-preview"};
  fs::path m_dir;
  std::string m_path;
};

// ---------------------------------------------------------------------------
// The address, and --open.

struct t_open_case {
  const char* name;
  std::vector<std::string> args;  // before the document
  bool errors;                    // the document has an error: no site is written
  bool opener;                    // an opener is on PATH
  int status;
  bool address_shown;  // the compile's last line is the address
  bool opened;         // the opener was given the address
  const char* err;
};

const t_open_case k_open_cases[] = {
    {"opened", {"--open"}, false, true, 0, true, true, ""},
    {"quiet: opened, no address", {"--open", "-q"}, false, true, 0, false, true, ""},
    {"not asked", {}, false, true, 0, true, false, ""},
    {"errors: nothing to open", {"--open"}, true, true, 1, false, false, ""},
    {"no opener: a warning", {"--open"}, false, false, 0, true, false,
     "yqtbc: 警告：サイトを開けませんでした：PATH に xdg-open がありません\n"},
};

TEST_F(Preview, OpenHandsTheAddressToTheOpenerAfterACompileThatWroteTheSite) {
  for (const t_open_case& c : k_open_cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::path book = place_book();
    if (c.errors) n_test::write_bytes(book / "forest.yqtb", "$\nNo property name.\n");
    put_opener_first(c.opener);
    std::vector<std::string> args = c.args;
    args.push_back((book / "forest.yqtb").string());
    t_program run(args, m_dir);
    EXPECT_EQ(run.finish(10000), c.status) << run.all() << run.err();
    EXPECT_EQ(run.err(), c.err);
    const std::vector<std::string>& lines = run.lines();
    ASSERT_FALSE(lines.empty());
    std::string url = address(book / "output");
    if (c.address_shown) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], k_done);
      EXPECT_EQ(lines.back(), url);
    } else {
      EXPECT_EQ(lines.back(), c.errors ? k_failed : k_done);
    }
    EXPECT_EQ(opened(c.opened ? 5000 : 300), c.opened ? url + "\n" : "");
  }
}

// An xdg-open in the working folder (a downloaded book's folder may bring
// one) is never run, whether PATH names that folder as "", "." or "bin/..".
TEST_F(Preview, OpenRunsNoOpenerOfTheWorkingFolder) {
  fs::path book = place_book();
  fs::path opener = book / "xdg-open";
  n_test::write_bytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_log().string() + "'\n");
  chmod(opener.c_str(), 0755);
  fs::create_directories(book / "bin");
  for (const char* path : {":/nonexistent", ".", "/nonexistent::", "bin/.."}) {
    SCOPED_TRACE(path);
    setenv("PATH", path, 1);
    t_program run({"--lang=en", "--open", "forest.yqtb"}, book);
    EXPECT_EQ(run.finish(10000), 0);
    EXPECT_EQ(run.err(), "yqtbc: warning: the site is not opened: xdg-open was not found on PATH\n");
    EXPECT_EQ(opened(300), "");
  }
}

// Under --watch the site opens after the first compile alone.
TEST_F(Preview, WatchOpensTheSiteOnce) {
  fs::path book = place_book();
  put_opener_first(true);
  t_program watch({"--watch", "--open", "forest.yqtb"}, book);
  std::string url = address(book / "output");
  auto is_url = [&](const std::string& line) { return line == url; };
  ASSERT_TRUE(watch.wait_for(is_url, 1, 10000)) << watch.all() << watch.err();
  EXPECT_EQ(opened(), url + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  n_test::write_bytes(book / "forest.yqtb", n_test::read_bytes(book / "forest.yqtb") + "\nOne page more.\n");
  ASSERT_TRUE(watch.wait_for(is_url, 2, 10000)) << watch.all() << watch.err();
  EXPECT_EQ(opened(300), url + "\n");
  watch.signal(SIGINT);
  EXPECT_EQ(watch.finish(5000), 0);
  EXPECT_EQ(watch.err(), "");
}

// ---------------------------------------------------------------------------
// --serve: the site on 127.0.0.1, what it refuses, and the event stream.

TEST_F(Preview, ServeInABuildWithoutAServerSaysSo) {
  if (YQTB_E2E_SERVER) GTEST_SKIP() << "this build serves: the Serve tests";
  fs::path book = place_book();
  t_program run({"--lang=en", "--serve", "forest.yqtb"}, book);
  EXPECT_EQ(run.finish(30000), 2);
  EXPECT_EQ(run.all(), "");
  EXPECT_EQ(run.err(), "yqtbc: --serve is not in this build (it was built without an HTTP library)\n");
  EXPECT_FALSE(fs::exists(book / "output"));
}

// The whole answer to a request written as bytes, read until the server
// closes; "" when no connection could be made.
std::string ask(std::uint16_t port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char block[4096];
    for (ssize_t got; (got = recv(fd, block, sizeof block, 0)) > 0;) answer.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  return answer;
}

// The status of an answer, 0 when there is none.
int status_of(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 && answer.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  return std::atoi(answer.c_str() + 9);
}
std::string body_of(const std::string& answer) {
  std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}
std::string header_of(const std::string& answer, const std::string& name) {
  std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  for (std::string line : n_test::split_lines(head)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 && line[name.size()] == ':') {
      std::size_t value = line.find_first_not_of(' ', name.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

// A GET of target on the server, as a browser of its own pages sends it.
std::string get(std::uint16_t port, const std::string& target, const std::string& method = "GET") {
  return ask(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nConnection: close\r\n\r\n");
}

const char k_script_mark[] = "yqtbc --serve";

class Serve : public Preview {
 protected:
  // Starts yqtbc --serve (a free port) on a copy of the example book, with
  // args before the document; waits for the first compile's address.
  void start_serving(std::vector<std::string> args = {}) { start_serving_in(place_book(), "forest.yqtb", args); }
  void start_serving_in(const fs::path& book, const std::string& document, std::vector<std::string> args) {
    m_book = book;
    args.insert(args.begin(), "--serve");
    args.push_back(document);
    m_program = std::make_unique<t_program>(args, m_book);
    auto is_address = [](const std::string& line) { return line.rfind("http://127.0.0.1:", 0) == 0; };
    ASSERT_TRUE(m_program->wait_for(is_address, 1, 15000)) << m_program->all() << m_program->err();
    const std::vector<std::string>& lines = m_program->lines();
    std::string address = *std::find_if(lines.begin(), lines.end(), is_address);
    m_port = static_cast<std::uint16_t>(std::atoi(address.c_str() + std::strlen("http://127.0.0.1:")));
    ASSERT_NE(m_port, 0);
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(m_port) + "/");
    EXPECT_EQ(lines.back(), address);
    EXPECT_EQ(lines[lines.size() - 2], k_done);
    EXPECT_EQ(m_program->err(), "yqtbc: Ctrl-C まで " + address + " でサイトを見せています\n");
  }
  // Ctrl-C ends the server with status 0.
  void stop_serving() {
    m_program->signal(SIGINT);
    EXPECT_EQ(m_program->finish(10000), 0) << m_program->all() << m_program->err();
  }

  fs::path m_book;
  std::unique_ptr<t_program> m_program;
  std::uint16_t m_port = 0;
};

struct t_refusal {
  const char* name;
  const char* request;  // @P@ the port; a request line and the headers before the empty line
  std::vector<int> statuses;  // any of these
};

const t_refusal k_refusals[] = {
    // Paths that climb out, as written and escaped in every way.
    {"dot dot", "GET /../forest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"dot dot below", "GET /html/../../forest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"escaped dot dot", "GET /%2e%2e/forest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"escaped in capitals", "GET /html/%2E%2E/%2E%2E/forest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"half escaped", "GET /html/.%2e/.%2e/forest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"escaped slash", "GET /html%2f..%2f..%2fforest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"backslash", "GET /html\\..\\..\\forest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"escaped backslash", "GET /html%5c..%5c..%5cforest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"escaped NUL", "GET /index.html%00.png HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"dot", "GET /./index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    // Absolute forms.
    {"absolute URL", "GET http://127.0.0.1:@P@/index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"double slash", "GET //etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"escaped root", "GET /%2fetc/passwd HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"drive", "GET /C:/Windows/win.ini HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400}},
    {"asterisk", "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400, 405}},
    // What lies in the site but is none of its files.
    {"a link to a file outside", "GET /html/secret.html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {404}},
    {"a linked folder outside", "GET /html/away/secret.html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {404}},
    {"a temporary being written", "GET /html/.yqtb-1-1 HTTP/1.1\r\nHost: 127.0.0.1:@P@", {404}},
    {"a folder", "GET /html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {404}},
    {"no such page", "GET /html/page99999999.html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {404}},
    // Hosts a page elsewhere names after rebinding its name to 127.0.0.1.
    {"foreign Host", "GET /index.html HTTP/1.1\r\nHost: rebound.example:@P@", {403}},
    {"foreign Host, no port", "GET /index.html HTTP/1.1\r\nHost: rebound.example", {403}},
    {"loopback without the port", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1", {403}},
    {"another port", "GET /index.html HTTP/1.1\r\nHost: localhost:1", {403}},
    {"no Host", "GET /index.html HTTP/1.0", {400, 403}},
    {"IPv6 loopback", "GET /index.html HTTP/1.1\r\nHost: [::1]:@P@", {403}},
    // Only reading.
    {"POST", "POST /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nConnection: close\r\nContent-Length: 4\r\n\r\nabcd", {405}},
    {"PUT", "PUT /html/page00000001.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nConnection: close\r\nContent-Length: 4\r\n\r\nabcd", {405}},
    {"DELETE", "DELETE /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {405}},
    {"unknown method", "BREW /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@", {400, 405}},
    // Requests that two readers could cut apart differently.
    {"two Hosts", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nHost: rebound.example:@P@", {400}},
    {"length and chunks", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nConnection: close\r\nContent-Length: 5\r\n"
     "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400}},
    {"two lengths", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nConnection: close\r\nContent-Length: 4\r\n"
     "Content-Length: 40\r\n\r\nabcd", {400}},
    {"a request in a body", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nContent-Length: 48\r\n\r\n"
     "GET /../forest.yqtb HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\n\r\n", {400}},
    {"chunks on GET", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nTransfer-Encoding: chunked\r\n\r\n"
     "1e\r\nGET /../forest.yqtb HTTP/1.1\r\n\r\n0\r\n\r\n", {400}},
    {"a header of 20 KiB", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:@P@\r\nX-Long: @LONG@", {400, 431}},
};

TEST_F(Serve, RefusesEveryRequestForWhatIsNotTheSitesToRead) {
  start_serving();
  fs::path html = m_book / "output" / "html";
  fs::create_directories(m_dir / "outside");
  n_test::write_bytes(m_dir / "outside" / "secret.html", "SECRET outside the site\n");
  fs::create_symlink(m_dir / "outside" / "secret.html", html / "secret.html");
  fs::create_directory_symlink(m_dir / "outside", html / "away");
  n_test::write_bytes(html / ".yqtb-1-1", "half a page");

  for (const t_refusal& refusal : k_refusals) {
    SCOPED_TRACE(refusal.name);
    std::string request = n_test::replace_all(refusal.request, "@P@", std::to_string(m_port));
    request = n_test::replace_all(request, "@LONG@", std::string(20 * 1024, 'x'));
    // A request with a body carries it after the empty line already.
    if (request.find("\r\n\r\n") == std::string::npos) request += "\r\nConnection: close\r\n\r\n";
    std::string answer = ask(m_port, request);
    int status = status_of(answer);
    EXPECT_NE(std::find(refusal.statuses.begin(), refusal.statuses.end(), status), refusal.statuses.end())
        << answer.substr(0, 200);
    EXPECT_EQ(answer.find("SECRET"), std::string::npos);
    EXPECT_EQ(answer.find("YQTB"), std::string::npos) << "the document's bytes";
    if (status == 405) {
      EXPECT_EQ(header_of(answer, "Allow"), "GET, HEAD");
    }
    // One answer, and the connection ends: nothing after it is taken for a request.
    EXPECT_EQ(n_test::replace_all(answer, "HTTP/1.", "").size(), answer.size() - 7) << answer.substr(0, 400);
  }
  // A raw NUL in the request line.
  std::string nul = "GET /index.html";
  nul += '\0';
  nul += ".png HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(status_of(ask(m_port, nul)), 400);
  // The same server answers what is the site's.
  for (const char* host : {"127.0.0.1", "localhost", "LocalHost"}) {
    std::string answer = ask(m_port, "GET / HTTP/1.1\r\nHost: " + std::string(host) + ":" + std::to_string(m_port) +
                                         "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(answer), 200) << host;
  }
  stop_serving();
}

// The address is 127.0.0.1 alone: no socket of the port listens elsewhere.
TEST_F(Serve, ListensOn127001Only) {
  start_serving();
  char port[8];
  std::snprintf(port, sizeof port, ":%04X", m_port);
  int listening = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::string text = n_test::read_bytes(table);
    if (text.empty()) continue;
    for (const std::string& line : n_test::split_lines(text)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state != "0A" || local.size() < 5 || local.compare(local.size() - 5, 5, port) != 0) continue;
      ++listening;
      EXPECT_EQ(std::string(table) + " " + local, std::string("/proc/net/tcp 0100007F") + port);
    }
  }
  EXPECT_EQ(listening, 1);
  stop_serving();
}

// Every HTML page sent carries the reload script; the files on disk are the
// compile's own, byte for byte, and every other file is sent as it is.
TEST_F(Serve, OnlyTheAnswersCarryTheReloadScript) {
  start_serving();
  fs::path site = m_book / "output";
  std::size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), site).generic_string();
    SCOPED_TRACE(name);
    std::string file = n_test::read_bytes(entry.path());
    EXPECT_EQ(file.find(k_script_mark), std::string::npos);
    EXPECT_TRUE(file == n_test::read_bytes(fs::path(YQTB_E2E_EXPECTED) / "forest" / "output" / name));
    std::string answer = get(m_port, "/" + name);
    ASSERT_EQ(status_of(answer), 200) << answer.substr(0, 200);
    std::string body = body_of(answer);
    bool html = name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0;
    if (!html) {
      EXPECT_TRUE(body == file);
      continue;
    }
    ++pages;
    std::size_t start = body.find("<script>/* " + std::string(k_script_mark));
    ASSERT_NE(start, std::string::npos);
    std::size_t end = body.find("</script>\n", start);
    ASSERT_NE(end, std::string::npos);
    // The page is the file with the script put in; its tag is the file's.
    EXPECT_TRUE(body.substr(0, start) + body.substr(end + 10) == file);
    EXPECT_NE(header_of(answer, "ETag"), "");
    EXPECT_EQ(header_of(get(m_port, "/" + name, "HEAD"), "ETag"), header_of(answer, "ETag"));
    EXPECT_EQ(header_of(answer, "Content-Type"), "text/html");
  }
  // index.html, the cover, 10 pages, 2 chapters' framesets and 3 menus.
  EXPECT_EQ(pages, 17u);
  EXPECT_EQ(body_of(get(m_port, "/")), body_of(get(m_port, "/index.html")));
  stop_serving();
}

// The event stream says the site's generation at once and after each
// compile that wrote the site; a compile with errors leaves the pages, and
// the stream says only its report, which the pages sent from then on carry
// too (the files never do); the next clean compile's report has no error.
TEST_F(Serve, EachCompileThatWroteTheSiteIsAnEvent) {
  start_serving({"--clean"});
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string request = "GET /.yqtb-events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string stream;
  // Reads until wanted has come, or ms passed.
  auto read_until = [&](const std::string& wanted, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (stream.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char block[1024];
      ssize_t got = recv(fd, block, sizeof block, 0);
      if (got <= 0) break;
      stream.append(block, static_cast<std::size_t>(got));
    }
    return stream.find(wanted) != std::string::npos;
  };
  ASSERT_TRUE(read_until("data: 2\n\n", 5000)) << stream;
  EXPECT_NE(stream.find("text/event-stream"), std::string::npos);
  std::string before = n_test::read_bytes(m_book / "output" / "html" / "page00000009.html");

  // An error: no site written, no event, the pages as they were.
  std::string document = n_test::read_bytes(m_book / "forest.yqtb");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  n_test::write_bytes(m_book / "forest.yqtb", "$\n" + document);
  ASSERT_TRUE(m_program->wait_for([](const std::string& l) { return l == k_failed; }, 1, 10000)) << m_program->all();
  // The line of the error, and the first words of its Japanese text.
  const std::string failed_report = "event: report\ndata: {\"outcome\":2,";
  const std::string its_error = "\"errors\":[[\"1\\u884c\\u76ee1\\u6587\\u5b57\\u76ee\",\"\\u30d7\\u30ed\\u30d1";
  ASSERT_TRUE(read_until(failed_report, 5000)) << stream;
  EXPECT_TRUE(read_until(its_error, 1000)) << stream;
  EXPECT_FALSE(read_until("data: 3", 1000)) << stream;
  std::string answer = get(m_port, "/html/page00000009.html");
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_NE(body_of(answer).find(", report = {\"outcome\":2,"), std::string::npos);
  EXPECT_NE(body_of(answer).find(its_error), std::string::npos);
  EXPECT_TRUE(n_test::read_bytes(m_book / "output" / "html" / "page00000009.html") == before);

  // Fixed, with one more page: the next event, and the new page served.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  n_test::write_bytes(m_book / "forest.yqtb", document + "\nOne more page.\n");
  ASSERT_TRUE(read_until("data: 3\n\n", 10000)) << stream << m_program->all();
  EXPECT_NE(stream.find("event: report\ndata: {\"outcome\":3,"), std::string::npos) << stream;
  EXPECT_NE(stream.find("\"errors\":[],\"warnings\":[]}", stream.find("\"outcome\":3,")), std::string::npos) << stream;
  EXPECT_EQ(status_of(get(m_port, "/html/page00000011.html")), 200);
  // Ctrl-C with the stream open.
  stop_serving();
  close(fd);
}

// With --open the browser gets the served address, and no descriptor of
// the server: its socket would outlive yqtbc in the browser.
TEST_F(Serve, OpenGivesTheServedAddressAndNoSocket) {
  put_opener_first(true);
  n_test::write_bytes(m_dir / "bin" / "xdg-open",
                      "#!/bin/sh\nls -l /proc/$$/fd > '" + (m_dir / "descriptors.txt").string() + "'\nprintf '%s\\n' \"$@\" >> '" +
                          opened_log().string() + "'\n");
  start_serving({"--open"});
  EXPECT_EQ(opened(), "http://127.0.0.1:" + std::to_string(m_port) + "/\n");
  std::string descriptors = n_test::read_bytes(m_dir / "descriptors.txt");
  EXPECT_NE(descriptors, "");
  EXPECT_EQ(descriptors.find("socket:"), std::string::npos) << descriptors;
  stop_serving();
}

// While a compile rewrites every page the server goes on answering, each
// page whole: the one before the compile or the one after.
TEST_F(Serve, KeepsServingWholeFilesWhileACompileRuns) {
  fs::path book = m_dir / "big";
  fs::create_directories(book);
  std::string generate = "python3 '" + std::string(YQTB_BENCH_GEN) + "' --pages 4000 --chapters 8 --seed 28 --out '" +
                         book.string() + "' > /dev/null";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  start_serving_in(book, "book.yqtb", {});
  const std::vector<std::string> names = {"index.html", "html/page00002000.html", "html/menu0004.html"};
  std::map<std::string, std::string> before;
  for (const std::string& name : names) before[name] = n_test::read_bytes(book / "output" / name);

  // Every page changes with its template.
  std::string page_template = n_test::read_bytes(book / "template_page.html");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  n_test::write_bytes(book / "template_page.html", page_template + "<!-- the second compile -->\n");
  std::atomic<bool> compiled{false};
  std::vector<std::pair<std::string, std::string>> answers;  // name, answer
  std::thread asking([&] {
    for (std::size_t i = 0; !compiled; ++i) answers.emplace_back(names[i % names.size()], get(m_port, "/" + names[i % names.size()]));
  });
  auto is_address = [](const std::string& line) { return line.rfind("http://127.0.0.1:", 0) == 0; };
  bool done = m_program->wait_for(is_address, 2, 60000);
  compiled = true;
  asking.join();
  ASSERT_TRUE(done) << m_program->all();
  std::map<std::string, std::string> after;
  for (const std::string& name : names) after[name] = n_test::read_bytes(book / "output" / name);
  EXPECT_NE(after["html/page00002000.html"], before["html/page00002000.html"]);
  EXPECT_GT(answers.size(), names.size());
  for (const auto& [name, answer] : answers) {
    ASSERT_EQ(status_of(answer), 200) << name;
    std::string page = body_of(answer);
    std::size_t start = page.find("<script>/* " + std::string(k_script_mark));
    std::size_t end = page.find("</script>\n", start);
    ASSERT_NE(end, std::string::npos) << name;
    page.erase(start, end + 10 - start);
    EXPECT_TRUE(page == before[name] || page == after[name]) << name << ": a page neither before nor after";
  }
  stop_serving();
}

// The peak of the program's resident memory in KiB (VmHWM), -1 where the
// system does not tell it.
long peak_kib(pid_t pid) {
  std::string status = n_test::read_bytes("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// A connection to the server, or -1.
int connect_to(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The bytes of a whole answer read from fd, counted, not kept beyond the header.
std::size_t drain(int fd, std::string& head) {
  std::size_t total = 0;
  char block[65536];
  for (ssize_t got; (got = recv(fd, block, sizeof block, 0)) > 0;) {
    if (head.size() < 4096) head.append(block, static_cast<std::size_t>(std::min<ssize_t>(got, 4096)));
    total += static_cast<std::size_t>(got);
  }
  return total;
}

struct t_ranged {
  const char* name;
  const char* method;
  const char* file;
  const char* range;  // the Range header's value; null: none
  int status;
  const char* content_range;  // "": none
  std::size_t first, count;   // the bytes of the file sent; count 0 with GET: the whole page
};

const t_ranged k_ranged[] = {
    {"one range", "GET", "html/pic.png", "bytes=0-10", 206, "bytes 0-10/1048576", 0, 11},
    {"the last bytes", "GET", "html/pic.png", "bytes=-5", 206, "bytes 1048571-1048575/1048576", 1048571, 5},
    {"from a place to the end", "GET", "html/pic.png", "bytes=1048000-", 206, "bytes 1048000-1048575/1048576", 1048000, 576},
    {"nothing the file holds", "GET", "html/pic.png", "bytes=1048576-", 416, "bytes */1048576", 0, 0},
    {"two ranges: the whole file", "GET", "html/pic.png", "bytes=0-10,20-30", 200, "", 0, 1048576},
    {"no range", "GET", "html/pic.png", nullptr, 200, "", 0, 1048576},
    {"HEAD of one range", "HEAD", "html/pic.png", "bytes=0-10", 206, "bytes 0-10/1048576", 0, 0},
    {"a page is sent whole, with its script", "GET", "index.html", "bytes=0-10", 200, "", 0, 0},
};

// One range is a part of the file; several, and pages, are answered whole;
// however many ranges or however large the files, memory stays a few
// chunks: 2,000 ranges of a picture and four readers of a 300 MiB video.
TEST_F(Serve, RangesAndLargeFilesKeepMemoryBounded) {
  start_serving();
  fs::path html = m_book / "output" / "html";
  std::string picture;
  for (std::size_t i = 0; i < (1u << 20); ++i) picture += static_cast<char>((i * 7919u) >> 5);
  n_test::write_bytes(html / "pic.png", picture);
  for (const t_ranged& c : k_ranged) {
    SCOPED_TRACE(c.name);
    std::string request = std::string(c.method) + " /" + c.file + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                          "\r\nConnection: close\r\n";
    if (c.range) request += "Range: " + std::string(c.range) + "\r\n";
    std::string answer = ask(m_port, request + "\r\n");
    EXPECT_EQ(status_of(answer), c.status);
    EXPECT_EQ(header_of(answer, "Content-Range"), c.content_range);
    std::string body = body_of(answer);
    if (std::string(c.method) == "HEAD") {
      EXPECT_EQ(body, "");
      EXPECT_EQ(header_of(answer, "Content-Length"), "11");
    } else if (c.count > 0) {
      EXPECT_EQ(header_of(answer, "Content-Length"), std::to_string(c.count));
      EXPECT_TRUE(body == picture.substr(c.first, c.count)) << body.size();
    } else if (c.status == 200) {
      EXPECT_NE(body.find(k_script_mark), std::string::npos);
    }
  }

  std::string many = "bytes=0-";
  for (int i = 1; i < 2000; ++i) many += ",0-";
  { std::ofstream(html / "video.mp4", std::ios::binary).close(); }
  fs::resize_file(html / "video.mp4", 300u << 20);
  long before = peak_kib(m_program->pid());
  std::string answer = ask(m_port, "GET /html/pic.png HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                                       "\r\nConnection: close\r\nRange: " + many + "\r\n\r\n");
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_EQ(header_of(answer, "Content-Range"), "");
  EXPECT_TRUE(body_of(answer) == picture);
  std::vector<std::thread> readers;
  std::atomic<std::size_t> sent{0};
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      int fd = connect_to(m_port);
      if (fd < 0) return;
      std::string request = "GET /html/video.mp4 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\nConnection: close\r\n\r\n";
      send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      std::string head;
      sent += drain(fd, head) - (head.find("\r\n\r\n") + 4);
      close(fd);
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(sent.load(), 4u * (300u << 20));
  long after = peak_kib(m_program->pid());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer's allocator keeps what is freed aside: no bound holds there.)
  if (before > 0) {
    EXPECT_LT(after - before, 24 * 1024) << "KiB more at the peak";
  }
#endif
  stop_serving();
}

// 40 event streams, and a client that sends its request a byte at a time,
// keep no page from being answered; the dripping client is cut off once its
// request's time is up, and Ctrl-C ends the server at once with all of them
// still open.
TEST_F(Serve, StreamsAndSlowClientsLeavePagesAnswered) {
  start_serving();
  std::vector<int> streams;
  std::string stream_request = "GET /.yqtb-events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n\r\n";
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_to(m_port);
    ASSERT_GE(fd, 0);
    send(fd, stream_request.data(), stream_request.size(), MSG_NOSIGNAL);
    streams.push_back(fd);
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1) << "stream " << i << " got no answer";
    char head[256] = {};
    recv(fd, head, sizeof head - 1, 0);
    // Past the cap of one peer a stream is refused, not kept.
    if (status_of(head) == 503) ++refused;
    else EXPECT_EQ(status_of(head), 200) << head;
  }
  EXPECT_EQ(refused, 40 - 16);
  int drip = connect_to(m_port);
  ASSERT_GE(drip, 0);
  std::string line = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
  send(drip, line.data(), line.size(), MSG_NOSIGNAL);
  auto started = std::chrono::steady_clock::now();
  auto page_asked = std::chrono::steady_clock::now();
  EXPECT_EQ(status_of(get(m_port, "/index.html")), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - page_asked, std::chrono::seconds(5));
  // A byte of header every 200 ms, until the server ends the connection.
  bool cut = false;
  while (!cut && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
    if (send(drip, "X", 1, MSG_NOSIGNAL) != 1) cut = true;
    pollfd ready{drip, POLLIN, 0};
    if (poll(&ready, 1, 200) == 1) {
      char block[512];
      cut = recv(drip, block, sizeof block, 0) <= 0 || true;
    }
  }
  auto held = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(cut);
  EXPECT_LT(held, std::chrono::seconds(15)) << "a request held as long as it drips";
  EXPECT_GE(held, std::chrono::seconds(4));
  close(drip);
  // Ctrl-C with the streams and a half-sent request open.
  int half = connect_to(m_port);
  send(half, line.data(), line.size(), MSG_NOSIGNAL);
  auto asked_to_end = std::chrono::steady_clock::now();
  stop_serving();
  EXPECT_LT(std::chrono::steady_clock::now() - asked_to_end, std::chrono::seconds(5));
  // Every connection of the server was closed.
  for (int fd : streams) {
    pollfd ready{fd, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 2000), 1);
    char block[4096];
    while (recv(fd, block, sizeof block, MSG_DONTWAIT) > 0) {
    }
    EXPECT_EQ(recv(fd, block, sizeof block, MSG_DONTWAIT), 0);
    close(fd);
  }
  close(half);
}

// dot, laid out for the map while the server holds a client's connection
// and the compile has read the document, gets descriptors 0, 1 and 2 alone.
TEST_F(Serve, DotGetsNoDescriptorOfTheServerOrTheBook) {
  fs::path bin = m_dir / "bin";
  fs::create_directories(bin);
  fs::path listing = m_dir / "descriptors.txt";
  n_test::write_bytes(bin / "dot", "#!/bin/sh\nls -l /proc/self/fd > '" + listing.string() +
                                       "'\ncat >/dev/null\necho '<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>'\n");
  fs::permissions(bin / "dot", fs::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + m_path).c_str(), 1);
  start_serving({"--map", "map.svg"});
  int client = connect_to(m_port);
  ASSERT_GE(client, 0);
  std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n\r\n";
  send(client, request.data(), request.size(), MSG_NOSIGNAL);
  char block[4096];
  EXPECT_GT(recv(client, block, sizeof block, 0), 0);
  fs::remove(listing);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  n_test::write_bytes(m_book / "forest.yqtb", n_test::read_bytes(m_book / "forest.yqtb") + "\nOne more page.\n");
  auto is_address = [](const std::string& line) { return line.rfind("http://127.0.0.1:", 0) == 0; };
  ASSERT_TRUE(m_program->wait_for(is_address, 2, 15000)) << m_program->all() << m_program->err();
  std::vector<std::string> others;
  for (const std::string& line : n_test::split_lines(n_test::read_bytes(listing))) {
    std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string number = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    // ls's own look at the folder is no descriptor of ours.
    if (number == "0" || number == "1" || number == "2" || line.find("/fd", arrow) != std::string::npos) continue;
    others.push_back(line);
  }
  EXPECT_TRUE(others.empty()) << n_test::read_bytes(listing);
  EXPECT_TRUE(fs::exists(m_book / "map.svg"));
  close(client);
  stop_serving();
}

// Run in the child before yqtbc starts: no thread or process more for its user.
void without_threads() {
  rlimit none{1, 1};
  if (geteuid() == 0) {
    // The limit does not hold for root: the program runs as nobody.
    passwd* nobody = getpwnam("nobody");
    if (!nobody || setrlimit(RLIMIT_NPROC, &none) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(124);
    return;
  }
  if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(124);
}

// Without the threads it needs the server does not start: a clear error,
// status 1, before any compile and without saying that it serves.
TEST_F(Serve, ThreadsThatCannotBeMadeAreAnError) {
  fs::path book = place_book();
  if (geteuid() == 0) {
    if (!getpwnam("nobody")) GTEST_SKIP() << "no user nobody to run the program under a limit of processes";
    for (const auto& entry : fs::recursive_directory_iterator(m_dir)) lchown(entry.path().c_str(), getpwnam("nobody")->pw_uid, -1);
    lchown(m_dir.c_str(), getpwnam("nobody")->pw_uid, -1);
  }
  // A runtime that makes threads of its own (an emulator, a sanitizer) cannot run so.
  t_program probe({"--version"}, book, without_threads);
  if (probe.finish(30000) != 0) GTEST_SKIP() << "this build's runtime cannot start without a thread of its own";
  t_program run({"--serve", "forest.yqtb"}, book, without_threads);
  EXPECT_EQ(run.finish(30000), 1);
  EXPECT_EQ(run.all(), "");
  EXPECT_EQ(run.err(), "yqtbc: サーバーのスレッドを起動できません：Resource temporarily unavailable\n");
  EXPECT_FALSE(fs::exists(book / "output"));
}

// The first, a middle or the last thread refused (by the test builds' hook,
// on every system, Windows too): the same error, the threads made before it
// ended, nothing served and nothing compiled.
TEST_F(Serve, AnyThreadRefusedIsAnErrorBeforeServing) {
  fs::path book = place_book();
  for (const char* given : {"0", "2", "3"}) {
    SCOPED_TRACE(std::string("threads given: ") + given);
    setenv("YQTB_SERVER_THREADS", given, 1);
    t_program run({"--serve", "forest.yqtb"}, book);
    unsetenv("YQTB_SERVER_THREADS");
    EXPECT_EQ(run.finish(30000), 1);
    EXPECT_EQ(run.all(), "");
    EXPECT_EQ(run.err(), "yqtbc: サーバーのスレッドを起動できません：Resource temporarily unavailable\n");
    EXPECT_FALSE(fs::exists(book / "output"));
  }
}

// A port that is taken is a failure of its own, before any compile.
TEST_F(Serve, APortInUseIsRefused) {
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string port = std::to_string(ntohs(address.sin_port));
  fs::path book = place_book();
  t_program run({"--serve=" + port, "forest.yqtb"}, book);
  EXPECT_EQ(run.finish(10000), 1);
  EXPECT_EQ(run.all(), "");
  EXPECT_EQ(run.err(), "yqtbc: 127.0.0.1:" + port + " で待ち受けられません：Address already in use\n");
  EXPECT_FALSE(fs::exists(book / "output"));
  close(taken);
}

}  // namespace
