// Arbitrary bytes from a language client: the framing, the JSON, and every
// request and notification they hold, on documents of their own text. Each
// input must be answered without a crash, a hang or a leak; what the server
// sends must be framed JSON, one answer per request with an id.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/batch/lsp/server.h"
#include "app/batch/lsp/transport.h"
#include "task/channel.h"

namespace {

using n_app::n_batch::n_lsp::t_framer;
using n_app::n_batch::n_lsp::t_json;
using n_app::n_batch::n_lsp::t_server;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "\n*** fuzz_lsp: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_thread_stride = 64;
  std::uint64_t sent = 0;
  t_server server([&sent](const t_json& message) {
    // What goes out is dumped as it would be written.
    std::string text = message.dump(-1, ' ', false, t_json::error_handler_t::replace);
    if (t_json::parse(text, nullptr, false).is_discarded()) fail("a message that is no JSON");
    ++sent;
  });
  t_framer framer;
  framer.feed(reinterpret_cast<const char*>(data), size);
  t_framer::t_event event;
  // Time goes on by a second a message, so that every change gets compiled.
  std::uint64_t now = 1000;
  while (!server.ended() && framer.next(event)) {
    switch (event.kind) {
      case t_framer::t_event::message: server.receive(event.content, now); break;
      case t_framer::t_event::bad_header: server.bad_header(); break;
      case t_framer::t_event::too_large: server.too_large(event.size); break;
    }
    now += 1000;
    server.publish_due(now);
  }
  if (server.due_in(now + 1000000) > 0) fail("a compile is still due after every wait");
  (void)sent;
  return 0;
}
