// yqtbc --lsp: a language server (LSP 3.17) for YQTB documents. Each open
// document is compiled in memory as its file would be (QTBmemoryHost), a
// short while after the client's last change, and its warnings and errors
// published; labels, jumps, choices and properties are found by what its
// lines say.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/batch/lsp/document.h"
#include "app/batch/lsp/language_server.h"

class QTBmemoryHost;

namespace n_app::n_batch::n_lsp {

using t_json = nlohmann::json;

// One document the client opened.
struct t_document {
  std::string uri;
  std::string path;  // the document's path as the compile names it (CP932)
  std::int64_t version = 0;
  t_text text;
  // The analysis of the text: stale after every change until the next compile.
  bool stale = true;
  std::uint64_t first_change = 0;  // when the oldest change not yet compiled came (milliseconds)
  std::uint64_t last_change = 0;
  t_outline outline;
  std::vector<std::uint32_t> chapters;  // the chapter of page n at n - 1, as the compile composed them
  t_json diagnostics = t_json::array();
};

class t_server {
 public:
  // A change is compiled once the client has been quiet this long, or this
  // long after the first change not yet compiled, whichever comes first.
  static constexpr std::uint64_t k_quiet_ms = 150;
  static constexpr std::uint64_t k_longest_wait_ms = 1000;

  // send: writes one message to the client. Unless language_given (by
  // --lang), the client's locale chooses the language of every message.
  explicit t_server(std::function<void(const t_json&)> send, bool language_given = false);
  ~t_server();

  // One message's content, as framed.
  void receive(const std::string& content, std::uint64_t now);
  // The answers to framing that went wrong.
  void bad_header();
  void too_large(std::uint64_t size);

  // Milliseconds until a compile is due (0: now), or -1 when none is waiting.
  std::int64_t due_in(std::uint64_t now) const;
  // Compiles and publishes what is due.
  void publish_due(std::uint64_t now);

  bool ended() const { return m_ended; }
  // The exit status: 0 after shutdown, else 1.
  int exit_status() const { return m_shut_down ? 0 : 1; }

  e_encoding encoding() const { return m_encoding; }

 private:
  void request(const t_json& id, const std::string& method, const t_json& params);
  void notification(const std::string& method, const t_json& params, std::uint64_t now);
  void answer(const t_json& id, t_json result);
  void fail(const t_json& id, int code, const std::string& message);

  t_json initialize(const t_json& params);
  void open(const t_json& params, std::uint64_t now);
  void change(const t_json& params, std::uint64_t now);
  void close(const t_json& params);

  // The open document a request names, brought up to date; null (and the
  // error answered) when the request names none.
  t_document* document_of(const t_json& id, const t_json& params);
  // The byte offset the request's position names, or false (and the error answered).
  bool offset_of(const t_json& id, const t_json& params, const t_document& document, std::uint32_t& offset);

  // The compile of the document's text and what it found.
  void analyse(t_document& document);
  void publish(const t_document& document);

  t_json definition(const t_document& document, std::uint32_t offset);
  t_json references(const t_document& document, std::uint32_t offset, bool declaration);
  t_json prepare_rename(const t_document& document, std::uint32_t offset);
  // The edits of a rename, or a refusal's message in refusal.
  t_json rename(const t_document& document, std::uint32_t offset, const std::string& name, std::string& refusal);
  t_json completion(const t_document& document, std::uint32_t offset);
  t_json hover(const t_document& document, std::uint32_t offset);
  t_json symbols(const t_document& document);

  t_json range(const t_document& document, std::uint32_t from, std::uint32_t to) const;
  t_json location(const t_document& document, std::uint32_t from, std::uint32_t to) const;
  std::uint32_t chapter_of(const t_document& document, std::uint32_t page) const;
  // The page that carries label in chapter (from 1), or 0.
  std::uint32_t labelled_page(const t_document& document, std::string_view label, std::uint32_t chapter) const;

  std::function<void(const t_json&)> m_send;
  std::unique_ptr<QTBmemoryHost> m_host;
  std::map<std::string, t_document> m_documents;  // by URI
  e_encoding m_encoding = e_encoding::utf16;
  bool m_language_given = false;
  bool m_initialized = false;
  bool m_shut_down = false;
  bool m_ended = false;
};

}  // namespace n_app::n_batch::n_lsp
