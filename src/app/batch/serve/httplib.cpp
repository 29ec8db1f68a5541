// The site server on cpp-httplib: one listening thread and a pool of its
// own, the signals of the program kept off them (Ctrl-C reaches the watch),
// each answer decided by the site's rules, each file read below the site's
// folder through the book folder's confined read, and one event stream per
// window that tells its pages about each compile that wrote the site.
#include <httplib.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/batch/site_rules.h"
#include "app/batch/site_server.h"
#include "files/file.h"

namespace n_app::n_batch {

namespace {

using t_book_folder = n_files::t_book_folder;

// The site's folder as the requests that read it hold it: closed when the
// last of them ends, after another folder took its place.
struct l_root {
  explicit l_root(t_book_folder::t_handle given) : handle(given) {}
  l_root(const l_root&) = delete;
  l_root& operator=(const l_root&) = delete;
  ~l_root() { t_book_folder::close_reads_root(handle); }
  t_book_folder::t_handle handle;
};

// Threads of the pool: each open event stream holds one, each kept-alive
// connection one while it waits.
constexpr std::size_t k_threads = 32;
// A connection waits this long for its next request, or for the rest of
// one: an end of the server waits as long for it.
constexpr time_t k_wait_seconds = 1;
// An event stream without news says so this often, and learns that its
// reader went away.
constexpr auto k_heartbeat = std::chrono::seconds(10);

// The bytes of the open file, to its end; true when a read failed.
bool read_whole_failed(n_files::t_file& file, std::string& bytes) {
  char block[64 * 1024];
  for (;;) {
    std::int64_t got = file.read(block, sizeof block);
    if (got < 0) return true;
    bytes.append(block, static_cast<std::size_t>(got));
    if (got < static_cast<std::int64_t>(sizeof block)) return false;
  }
}

}  // namespace

struct t_site_server::l_state {
  httplib::Server server;
  std::thread listener;
  std::uint16_t port = 0;
  std::mutex lock;
  std::condition_variable news;     // a compile wrote the site, or the server ends
  std::shared_ptr<l_root> root;     // guarded by lock
  std::uint64_t generation = 1;     // compiles that wrote the site, plus one; guarded by lock
  bool ending = false;              // guarded by lock

  void answer(const httplib::Request& request, httplib::Response& response);
  void answer_file(const std::string& path, httplib::Response& response);
  void answer_events(httplib::Response& response);
};

void t_site_server::l_state::answer(const httplib::Request& request, httplib::Response& response) {
  std::string host_value = request.get_header_value("Host");
  const char* host = request.has_header("Host") ? host_value.c_str() : nullptr;
  t_site_answer judged = judge_request(request.method, host, request.target, port);
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  switch (judged.kind) {
    case t_site_answer::refused:
      response.status = judged.status;
      if (judged.status == 405) response.set_header("Allow", "GET, HEAD");
      response.set_content(std::string(judged.reason) + "\n", "text/plain; charset=utf-8");
      return;
    case t_site_answer::events:
      answer_events(response);
      return;
    case t_site_answer::file:
      answer_file(judged.path, response);
      return;
  }
}

void t_site_server::l_state::answer_file(const std::string& path, httplib::Response& response) {
  std::shared_ptr<l_root> folder;
  std::uint64_t seen = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    folder = root;
    seen = generation;
  }
  n_files::t_file file;
  t_book_folder::e_read read = t_book_folder::e_read::missing;
  if (folder) read = t_book_folder::read_below(folder->handle, path.c_str(), file);
  std::string bytes;
  if (read == t_book_folder::e_read::opened && read_whole_failed(file, bytes)) {
    response.status = 500;
    response.set_content("the file cannot be read\n", "text/plain; charset=utf-8");
    return;
  }
  if (read == t_book_folder::e_read::unreadable) {
    response.status = 403;
    response.set_content("the file cannot be read\n", "text/plain; charset=utf-8");
    return;
  }
  if (read != t_book_folder::e_read::opened) {
    // Outside (a link out of the site) is answered as missing.
    response.status = 404;
    if (is_html(path)) response.set_content(missing_page(path, seen), "text/html; charset=utf-8");
    else response.set_content("no such file\n", "text/plain; charset=utf-8");
    return;
  }
  std::string tag = content_tag(bytes);
  response.status = 200;
  response.set_header("ETag", tag);
  // HEAD answers with the length of the page GET would send.
  if (is_html(path)) put_script(bytes, reload_script(tag, seen, false));
  response.set_content(bytes, content_type(path));
}

void t_site_server::l_state::answer_events(httplib::Response& response) {
  std::uint64_t told = 0;
  response.status = 200;
  response.set_chunked_content_provider(
      "text/event-stream", [this, told](std::size_t, httplib::DataSink& sink) mutable {
        std::unique_lock<std::mutex> hold(lock);
        if (told != 0) news.wait_for(hold, k_heartbeat, [&] { return ending || generation != told; });
        if (ending) return false;
        std::string message;
        if (generation != told) {
          told = generation;
          message = "retry: 1000\ndata: " + std::to_string(told) + "\n\n";
        } else {
          message = ": no news\n\n";
        }
        hold.unlock();
        return sink.write(message.data(), message.size());
      });
}

bool t_site_server::available() { return true; }

t_site_server::~t_site_server() { stop(); }

bool t_site_server::start_failed(std::uint16_t port, n_character::t_string& problem) {
  if (m_state) return false;
  auto* state = new l_state;
  httplib::Server& server = state->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(k_threads); };
  // One listener per port: SO_REUSEPORT, the library's default, would let a
  // second server share it. The socket is not handed to programs started.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::fcntl(socket, F_SETFD, FD_CLOEXEC);
  });
  server.set_keep_alive_timeout(k_wait_seconds);
  server.set_read_timeout(k_wait_seconds, 0);
  server.set_write_timeout(k_wait_seconds, 0);
  server.set_payload_max_length(64 * 1024);
  server.set_pre_routing_handler([state](const httplib::Request& request, httplib::Response& response) {
    state->answer(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  errno = 0;
  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    int error = errno;
    char text[160];
    std::snprintf(text, sizeof text, "cannot listen on 127.0.0.1:%u%s%s", static_cast<unsigned>(port),
                  error ? ": " : "", error ? std::strerror(error) : "");
    problem.assign(text);
    delete state;
    return true;
  }
  state->port = static_cast<std::uint16_t>(bound);
  // The server's threads take no signal of the program's: Ctrl-C is the watch's.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&blocked, signal_number);
#ifdef SIGBREAK
  sigaddset(&blocked, SIGBREAK);
#endif
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  state->listener = std::thread([state] { state->server.listen_after_bind(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // stop() before the listener runs would not reach it.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  m_state = state;
  return false;
}

std::uint16_t t_site_server::port() const { return m_state ? m_state->port : 0; }

void t_site_server::serve_folder(t_handle folder) {
  std::shared_ptr<l_root> root = folder == n_files::t_file::k_no_handle ? nullptr : std::make_shared<l_root>(folder);
  if (!m_state) return;
  std::lock_guard<std::mutex> hold(m_state->lock);
  m_state->root.swap(root);
}

void t_site_server::site_written() {
  if (!m_state) return;
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    ++m_state->generation;
  }
  m_state->news.notify_all();
}

void t_site_server::stop() {
  if (!m_state) return;
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->ending = true;
  }
  m_state->news.notify_all();
  m_state->server.stop();
  if (m_state->listener.joinable()) m_state->listener.join();
  delete m_state;
  m_state = nullptr;
}

}  // namespace n_app::n_batch
