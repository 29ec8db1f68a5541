// The site server on Boost.Beast and Asio: a few threads of its own, all
// made before it serves, run every connection without one of its own, so
// that event streams, slow readers and half-sent requests never keep a page
// from being answered. Each answer is decided by the site's rules; each file
// is read below the site's folder through the book folder's confined read
// and sent in chunks read at their offsets, so that memory stays a chunk per
// connection (a page that gets the reload script is held whole, up to a cap).
// Signals of the program never reach these threads (Ctrl-C is the watch's).
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <pthread.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/batch/site_rules.h"
#include "app/batch/site_server.h"
#include "files/file.h"

// Every thread of the server is one of k_threads, made and reported here; the
// library makes none (on Windows its completion port would, for timers).
#if defined(BOOST_ASIO_HAS_IOCP)
#error "the site server runs on the select reactor on Windows (BOOST_ASIO_DISABLE_IOCP, cmake/beast.cmake)"
#endif

namespace n_app::n_batch {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using t_book_folder = n_files::t_book_folder;

// Threads that run the connections.
constexpr unsigned k_threads = 4;
// A request (its line and header) must be in within this from the moment it
// is awaited; an idle kept-alive connection is closed after as long.
constexpr auto k_request_time = std::chrono::seconds(5);
// Each piece of an answer must go out within this.
constexpr auto k_write_time = std::chrono::seconds(30);
// An event stream without news says so this often.
constexpr auto k_heartbeat = std::chrono::seconds(10);
// Bytes of a request's line and header.
constexpr std::uint32_t k_header_limit = 16 * 1024;
// Bytes of a file read and sent at a time.
constexpr std::uint32_t k_chunk = 64 * 1024;
// Pages up to this size get the reload script; larger ones go as they are.
constexpr std::uint64_t k_script_cap = 4 * 1024 * 1024;
// Connections of one peer address at once, and event streams among them
// (a browser keeps one, whatever its tabs): past the first, a new connection
// takes the place of the peer's longest idle one; past the second, a new
// stream is refused.
constexpr std::size_t k_connections_per_peer = 64;
constexpr std::size_t k_streams_per_peer = 16;

// The site's folder as the requests that read it hold it: closed when the
// last of them ends, after another folder took its place.
struct l_root {
  explicit l_root(t_book_folder::t_handle given) : handle(given) {}
  l_root(const l_root&) = delete;
  l_root& operator=(const l_root&) = delete;
  ~l_root() { t_book_folder::close_reads_root(handle); }
  t_book_folder::t_handle handle;
};

class l_connection;

// What a connection is doing, for the peer's limits.
enum class e_phase : std::uint8_t { waiting, answering, streaming };

struct l_entry {
  std::weak_ptr<l_connection> connection;
  std::string peer;
  e_phase phase = e_phase::waiting;
};
using l_entries = std::list<l_entry>;

// The text of an error the system gave, the same on every system for the
// ones a user meets.
std::string error_text(const error_code& error) {
  if (error == net::error::address_in_use) return "Address already in use";
  if (error == net::error::access_denied) return "Permission denied";
  if (error == net::error::address_family_not_supported || error == net::error::operation_not_supported) {
    return "Address not available";
  }
  return error.message();
}

// What the connections share with the server.
struct l_site {
  std::mutex lock;
  std::shared_ptr<l_root> root;  // guarded by lock
  std::uint64_t generation = 1;  // compiles that wrote the site, plus one; guarded by lock
  std::uint64_t outcome = 0;     // compiles reported; guarded by lock
  std::string report = report_json(t_compile_report(), 0);  // the last one's; guarded by lock
  bool ending = false;           // guarded by lock
  l_entries entries;             // every connection; guarded by lock
  std::uint16_t port = 0;

  bool is_ending() {
    std::lock_guard<std::mutex> hold(lock);
    return ending;
  }
};

}  // namespace

struct t_site_server::l_state : l_site {
  std::vector<pthread_t> threads;
  // Destroyed before the members above: the connections it ends leave the entries.
  net::io_context context{static_cast<int>(k_threads)};
  net::executor_work_guard<net::io_context::executor_type> work{context.get_executor()};
  tcp::acceptor acceptor{net::make_strand(context)};

  void accept();
  void accepted(tcp::socket socket);
};

namespace {

class l_connection : public std::enable_shared_from_this<l_connection> {
 public:
  l_connection(l_site& server, tcp::socket&& socket, std::string peer)
      : m_server(server), m_stream(std::move(socket)), m_timer(m_stream.get_executor()), m_peer(std::move(peer)) {}
  l_connection(const l_connection&) = delete;
  l_connection& operator=(const l_connection&) = delete;
  ~l_connection() {
    if (!m_registered) return;
    std::lock_guard<std::mutex> hold(m_server.lock);
    m_server.entries.erase(m_entry);
  }

  // Registered (the lock held by the caller), then the first request is read.
  void start(l_entries::iterator entry) {
    m_entry = entry;
    m_registered = true;
    net::post(m_stream.get_executor(), [self = shared_from_this()] { self->read_request(); });
  }
  // From any thread: the connection ends at once.
  void end() {
    net::post(m_stream.get_executor(), [self = shared_from_this()] { self->close(); });
  }
  // From any thread: the site was written (a stream tells its reader).
  void news() {
    net::post(m_stream.get_executor(), [self = shared_from_this()] { self->m_timer.cancel(); });
  }

 private:
  void set_phase(e_phase phase) {
    std::lock_guard<std::mutex> hold(m_server.lock);
    m_entry->phase = phase;
  }

  void close() {
    error_code ignored;
    m_timer.cancel();
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.close();
  }

  void read_request() {
    if (m_server.is_ending()) return close();
    set_phase(e_phase::waiting);
    m_head = false;
    m_keep_alive = false;
    m_parser.emplace();
    m_parser->header_limit(k_header_limit);
    m_stream.expires_after(k_request_time);
    http::async_read_header(m_stream, m_buffer, *m_parser,
                            [self = shared_from_this()](error_code error, std::size_t) { self->on_header(error); });
  }

  void on_header(error_code error) {
    // A reader that went, a deadline passed, or the end: nothing to answer.
    bool malformed = error && error != http::error::end_of_stream && error != http::error::partial_message &&
                     error.category() == http::make_error_code(http::error::bad_method).category();
    if (error && !malformed) return close();
    set_phase(e_phase::answering);
    if (error) {
      bool too_long = error == http::error::header_limit || error == http::error::buffer_overflow;
      return send_text(too_long ? 431 : 400,
                       server_text(too_long ? n_messages::server_header_too_long : n_messages::server_malformed), false);
    }
    answer(m_parser->get());
  }

  // The answer to a request whose header came whole.
  void answer(const http::request<http::empty_body>& request) {
    const char* host = nullptr;
    std::string host_value;
    std::size_t hosts = request.count(http::field::host);
    if (hosts == 1) {
      host_value = std::string(request[http::field::host]);
      host = host_value.c_str();
    } else if (hosts > 1) {
      return send_text(400, server_text(n_messages::server_several_hosts), false);
    }
    m_version = request.version();
    t_site_answer judged =
        judge_request(std::string(request.method_string()), host, std::string(request.target()), m_server.port);
    // No body is ever read: a request that brings one ends its connection.
    bool body = request.count(http::field::transfer_encoding) > 0 || (m_parser->content_length() && *m_parser->content_length() > 0);
    if (judged.kind == t_site_answer::refused) {
      return send_text(judged.status, judged.reason, !body && judged.status == 404 && request.keep_alive(),
                       judged.status == 405);
    }
    if (body) return send_text(400, server_text(n_messages::server_body), false);
    m_head = request.method() == http::verb::head;
    m_keep_alive = request.keep_alive();
    if (judged.kind == t_site_answer::events) return start_stream();
    std::string range, if_range;
    if (request.count(http::field::range)) range = std::string(request[http::field::range]);
    if (request.count(http::field::if_range)) if_range = std::string(request[http::field::if_range]);
    answer_file(judged.path, request.count(http::field::range) ? range.c_str() : nullptr,
                request.count(http::field::if_range) ? if_range.c_str() : nullptr);
  }

  template <class Body>
  void put_common(http::response<Body>& response, int status) {
    response.result(static_cast<unsigned>(status));
    response.version(m_version);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(m_keep_alive);
  }

  // An answer of a text held whole: a refusal, or a page with its script.
  // HEAD sends the header alone, with the length GET would send.
  void send_text(int status, const char* reason, bool keep_alive, bool allow = false) {
    std::string body = std::string(reason) + "\n";
    m_keep_alive = keep_alive;
    send_whole(status, std::move(body), "text/plain; charset=utf-8", "", allow);
  }

  void send_whole(int status, std::string body, const char* type, const std::string& tag, bool allow = false,
                  const char* content_range = nullptr) {
    auto& response = m_text.emplace();
    put_common(response, status);
    response.set(http::field::content_type, type);
    if (!tag.empty()) response.set(http::field::etag, tag);
    if (allow) response.set(http::field::allow, "GET, HEAD");
    if (content_range) response.set(http::field::content_range, content_range);
    response.content_length(body.size());
    if (!m_head) response.body() = std::move(body);
    m_stream.expires_after(k_write_time);
    // A HEAD answer's body is empty: its serializer sends the header alone.
    http::async_write(m_stream, response, [self = shared_from_this()](error_code error, std::size_t) {
      self->m_text.reset();
      self->answered(error);
    });
  }

  void answered(error_code error) {
    if (error || !m_keep_alive) return close();
    read_request();
  }

  void answer_file(const std::string& path, const char* range, const char* if_range) {
    std::shared_ptr<l_root> folder;
    std::uint64_t seen = 0;
    std::string report;
    {
      std::lock_guard<std::mutex> hold(m_server.lock);
      folder = m_server.root;
      seen = m_server.generation;
      report = m_server.report;
    }
    m_file.close();
    t_book_folder::e_read read = t_book_folder::e_read::missing;
    if (folder) read = t_book_folder::read_below(folder->handle, path.c_str(), m_file);
    folder.reset();
    bool html = is_html(path);
    if (read == t_book_folder::e_read::unreadable) return send_text(403, server_text(n_messages::server_unreadable), m_keep_alive);
    if (read != t_book_folder::e_read::opened) {
      // Outside (a link out of the site) is answered as missing.
      if (!html) return send_text(404, server_text(n_messages::server_no_file), m_keep_alive);
      return send_whole(404, missing_page(path, seen, report), "text/html; charset=utf-8", "");
    }
    n_files::t_file_facts facts;
    if (n_files::t_file::facts_failed(m_file.handle(), facts)) {
      return send_text(500, server_text(n_messages::server_unreadable), false);
    }
    if (html && facts.size <= k_script_cap) {
      std::string bytes;
      bytes.resize(static_cast<std::size_t>(facts.size));
      std::int64_t got = facts.size == 0 ? 0 : n_files::t_file::read_at(m_file.handle(), bytes.data(), static_cast<std::uint32_t>(facts.size), 0);
      m_file.close();
      if (got < 0) return send_text(500, server_text(n_messages::server_unreadable), false);
      bytes.resize(static_cast<std::size_t>(got));
      std::string tag = content_tag(bytes);
      put_script(bytes, reload_script(tag, seen, false, report));
      return send_whole(200, std::move(bytes), content_type(path), tag);
    }
    std::string tag = file_tag(facts.size, facts.modified);
    t_byte_range wanted = judge_range(range, facts.size);
    // A range of another version of the file gets the whole of this one.
    if (if_range && tag != if_range) wanted = t_byte_range{};
    char content_range[80] = "";
    int status = 200;
    m_at = 0;
    m_end = facts.size;
    if (wanted.kind == t_byte_range::unsatisfiable) {
      m_file.close();
      std::snprintf(content_range, sizeof content_range, "bytes */%llu", static_cast<unsigned long long>(facts.size));
      return send_whole(416, std::string(server_text(n_messages::server_no_range)) + "\n", "text/plain; charset=utf-8", tag,
                        false, content_range);
    }
    if (wanted.kind == t_byte_range::part) {
      status = 206;
      m_at = wanted.first;
      m_end = wanted.last + 1;
      std::snprintf(content_range, sizeof content_range, "bytes %llu-%llu/%llu", static_cast<unsigned long long>(wanted.first),
                    static_cast<unsigned long long>(wanted.last), static_cast<unsigned long long>(facts.size));
    }
    auto& response = m_chunked.emplace();
    put_common(response, status);
    response.set(http::field::content_type, content_type(path));
    response.set(http::field::etag, tag);
    response.set(http::field::accept_ranges, "bytes");
    if (status == 206) response.set(http::field::content_range, content_range);
    response.content_length(m_end - m_at);
    response.body().data = nullptr;
    response.body().more = !m_head && m_end > m_at;
    if (m_head || m_end == m_at) m_file.close();
    auto& serializer = m_serializer.emplace(response);
    m_stream.expires_after(k_write_time);
    http::async_write_header(m_stream, serializer,
                             [self = shared_from_this()](error_code error, std::size_t) { self->send_chunk(error); });
  }

  // The next chunk of the file goes out; the answer ends after its last.
  void send_chunk(error_code error) {
    if (error == http::error::need_buffer) error = {};
    if (error) return close();
    // HEAD, and a file of no bytes, end with the header.
    if (m_serializer->is_done() || m_head || m_at == m_end) {
      m_file.close();
      m_serializer.reset();
      m_chunked.reset();
      return answered({});
    }
    if (m_chunk.empty()) m_chunk.resize(k_chunk);
    std::uint64_t left = m_end - m_at;
    std::uint32_t want = left < k_chunk ? static_cast<std::uint32_t>(left) : k_chunk;
    std::int64_t got = n_files::t_file::read_at(m_file.handle(), m_chunk.data(), want, m_at);
    // A file cut short meanwhile cannot give the length sent: the connection ends.
    if (got <= 0) return close();
    m_at += static_cast<std::uint64_t>(got);
    auto& body = m_chunked->body();
    body.data = m_chunk.data();
    body.size = static_cast<std::size_t>(got);
    body.more = m_at < m_end;
    m_stream.expires_after(k_write_time);
    http::async_write(m_stream, *m_serializer,
                      [self = shared_from_this()](error_code error, std::size_t) { self->send_chunk(error); });
  }

  // The event stream: the last compile's report (an event "report") and the
  // site's generation at once, again after each compile that reported or
  // wrote the site, a heartbeat in between; it ends when its reader goes or
  // sends anything.
  void start_stream() {
    bool room = false;
    {
      std::lock_guard<std::mutex> hold(m_server.lock);
      std::size_t streams = 0;
      for (const l_entry& entry : m_server.entries) {
        if (entry.peer == m_peer && entry.phase == e_phase::streaming) ++streams;
      }
      room = streams < k_streams_per_peer;
      if (room) m_entry->phase = e_phase::streaming;
    }
    if (!room) return send_text(503, server_text(n_messages::server_too_many_streams), false);
    m_keep_alive = false;
    auto& response = m_events.emplace();
    put_common(response, 200);
    response.set(http::field::content_type, "text/event-stream");
    auto& serializer = m_event_serializer.emplace(response);
    m_stream.expires_after(k_write_time);
    http::async_write_header(m_stream, serializer, [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return self->close();
      self->m_stream.expires_never();
      self->m_stream.async_read_some(net::buffer(self->m_gone, sizeof self->m_gone),
                                     [self](error_code, std::size_t) { self->close(); });
      self->tell();
    });
  }

  void tell() {
    std::uint64_t now = 0, outcome = 0;
    std::string report;
    {
      std::lock_guard<std::mutex> hold(m_server.lock);
      if (m_server.ending) return close();
      now = m_server.generation;
      outcome = m_server.outcome;
      if (outcome != m_told_outcome) report = m_server.report;
    }
    m_message.clear();
    if (outcome != m_told_outcome) {
      m_told_outcome = outcome;
      m_message = "event: report\ndata: " + report + "\n\n";
    }
    if (now != m_told) {
      m_told = now;
      m_message += "retry: 1000\ndata: " + std::to_string(now) + "\n\n";
    }
    if (m_message.empty()) m_message = ": no news\n\n";
    m_stream.expires_after(k_write_time);
    net::async_write(m_stream, net::buffer(m_message), [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return self->close();
      self->wait_for_news();
    });
  }

  void wait_for_news() {
    bool behind = false;
    {
      std::lock_guard<std::mutex> hold(m_server.lock);
      // News that came while the last message was on its way.
      behind = m_server.generation != m_told || m_server.outcome != m_told_outcome || m_server.ending;
    }
    // Told with the lock let go: tell takes it.
    if (behind) return tell();
    m_timer.expires_after(k_heartbeat);
    m_timer.async_wait([self = shared_from_this()](error_code) {
      if (!self->m_stream.socket().is_open()) return;
      self->tell();
    });
  }

  l_site& m_server;
  beast::tcp_stream m_stream;
  net::steady_timer m_timer;  // a stream's next heartbeat
  std::string m_peer;
  l_entries::iterator m_entry;
  bool m_registered = false;
  beast::flat_buffer m_buffer{k_header_limit + 1024};
  std::optional<http::request_parser<http::empty_body>> m_parser;
  unsigned m_version = 11;
  bool m_head = false;
  bool m_keep_alive = false;
  // The answer on its way: a text held whole, or a file in chunks.
  std::optional<http::response<http::string_body>> m_text;
  std::optional<http::response<http::buffer_body>> m_chunked;
  std::optional<http::response_serializer<http::buffer_body>> m_serializer;
  std::vector<char> m_chunk;
  n_files::t_file m_file;
  std::uint64_t m_at = 0;
  std::uint64_t m_end = 0;
  // An event stream.
  std::optional<http::response<http::empty_body>> m_events;
  std::optional<http::response_serializer<http::empty_body>> m_event_serializer;
  std::uint64_t m_told = 0;
  std::uint64_t m_told_outcome = UINT64_MAX;  // none told yet: the first message has the report
  std::string m_message;
  char m_gone[1];
};

// Changes what the streams tell, under the lock, then tells every stream;
// told after the lock is let go: a connection that ends leaves the entries under it.
template <class F>
void tell_streams(l_site& site, F change) {
  std::vector<std::shared_ptr<l_connection>> streams;
  {
    std::lock_guard<std::mutex> hold(site.lock);
    change();
    for (l_entry& entry : site.entries) {
      if (entry.phase != e_phase::streaming) continue;
      if (std::shared_ptr<l_connection> connection = entry.connection.lock()) streams.push_back(std::move(connection));
    }
  }
  for (const std::shared_ptr<l_connection>& stream : streams) stream->news();
}

#ifndef _WIN32
// No descriptor of the server goes to a program started (the map's dot, the
// browser), whatever the library opened it with.
void keep_from_programs(int socket) { ::fcntl(socket, F_SETFD, FD_CLOEXEC); }
#endif

void* run_connections(void* context) {
  static_cast<net::io_context*>(context)->run();
  return nullptr;
}

// Threads the system gives: every one asked for. A build with tests can be
// told (YQTB_SERVER_THREADS) to be given that many, the next one refused as
// by a system that has no thread more, on a system without a limit to set.
unsigned threads_given() {
#ifdef YQTB_BATCH_TEST_HOOKS
  if (const char* given = std::getenv("YQTB_SERVER_THREADS")) return static_cast<unsigned>(std::atoi(given));
#endif
  return k_threads;
}

}  // namespace

void t_site_server::l_state::accept() {
  acceptor.async_accept(net::make_strand(context), [this](error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !acceptor.is_open()) return;
    if (!error) accepted(std::move(socket));
    accept();
  });
}

void t_site_server::l_state::accepted(tcp::socket socket) {
#ifndef _WIN32
  keep_from_programs(socket.native_handle());
#endif
  error_code error;
  tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return;
  std::string address = peer.address().to_string();
  auto connection = std::make_shared<l_connection>(*this, std::move(socket), address);
  // Destroyed after the lock is let go: a connection that ends leaves the entries under it.
  std::shared_ptr<l_connection> oldest;
  std::lock_guard<std::mutex> hold(lock);
  if (ending) return;
  std::size_t count = 0;
  l_entry* idle = nullptr;
  for (l_entry& entry : entries) {
    if (entry.peer != address) continue;
    ++count;
    if (!idle && entry.phase == e_phase::waiting) idle = &entry;
  }
  if (count >= k_connections_per_peer) {
    // The peer's longest idle connection gives its place; with none idle the new one goes.
    if (idle) oldest = idle->connection.lock();
    if (!oldest) return;
    oldest->end();
    idle->phase = e_phase::answering;  // counted as ending, never chosen twice
  }
  entries.push_back(l_entry{connection, address, e_phase::waiting});
  connection->start(std::prev(entries.end()));
}

bool t_site_server::available() { return true; }

t_site_server::~t_site_server() { stop(); }

bool t_site_server::start_failed(std::uint16_t port, n_character::t_string& problem) {
  if (m_state) return false;
  auto* state = new l_state;
  tcp::acceptor& acceptor = state->acceptor;
  error_code error;
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1", error), port);
  if (!error) acceptor.open(endpoint.protocol(), error);
  if (!error) {
#ifdef _WIN32
    // One listener per port: no other socket may take it over.
    BOOL yes = TRUE;
    ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    keep_from_programs(acceptor.native_handle());
    // A port left in TIME_WAIT by the last run can be taken again; two
    // listeners on one port still cannot (no SO_REUSEPORT).
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  }
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (!error) state->port = acceptor.local_endpoint(error).port();
  if (error) {
    n_messages::format(problem, n_messages::serve_cannot_listen,
                       n_messages::t_arguments().add(static_cast<std::uint32_t>(port)).add(error_text(error).c_str()),
                       n_messages::utf8);
    delete state;
    return true;
  }
  state->accept();
#ifndef _WIN32
  // The server's threads take no signal of the program's: Ctrl-C is the watch's.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT}) sigaddset(&blocked, signal_number);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
#endif
  int failed = 0;
  unsigned given = threads_given();
  for (unsigned i = 0; i < k_threads && failed == 0; ++i) {
    pthread_t thread;
    failed = i < given ? pthread_create(&thread, nullptr, run_connections, &state->context) : EAGAIN;
    if (failed == 0) state->threads.push_back(thread);
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
  m_state = state;
  if (failed != 0) {
    stop();
    n_messages::format(problem, n_messages::serve_no_threads, n_messages::t_arguments().add(std::strerror(failed)),
                       n_messages::utf8);
    return true;
  }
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
  tell_streams(*m_state, [this] { ++m_state->generation; });
}

void t_site_server::compile_reported(const t_compile_report& report) {
  if (!m_state) return;
  // Made before the lock is taken: the streams wait no longer than for the swap.
  std::string json = report_json(report, 0);
  tell_streams(*m_state, [this, &json] {
    ++m_state->outcome;
    json.replace(0, json.find(','), "{\"outcome\":" + std::to_string(m_state->outcome));
    m_state->report.swap(json);
  });
}

void t_site_server::stop() {
  if (!m_state) return;
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->ending = true;
  }
  // The threads stop between two handlers; what is left of every
  // connection, sockets and all, goes with the context.
  m_state->work.reset();
  m_state->context.stop();
  for (pthread_t thread : m_state->threads) pthread_join(thread, nullptr);
  delete m_state;
  m_state = nullptr;
}

}  // namespace n_app::n_batch
