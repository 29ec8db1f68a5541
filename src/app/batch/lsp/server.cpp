// The language server: the protocol's messages, the documents, and what each
// request asks of a document's lines and of its compile.
#include "app/batch/lsp/server.h"

#include <chrono>
#include <initializer_list>

#include "app/batch/lsp/properties.h"
#include "app/batch/lsp/transport.h"
#include "app/memory_host.h"
#include "files/codepage.h"
#include "files/os_names.h"
#include "frame/characters.h"
#include "messages/catalogue.h"
#include "system/byte_pipe.h"
#include "task/channel.h"

namespace n_app::n_batch::n_lsp {

namespace {

// The protocol's error codes.
constexpr int k_parse_error = -32700;
constexpr int k_invalid_request = -32600;
constexpr int k_method_not_found = -32601;
constexpr int k_invalid_params = -32602;
constexpr int k_not_initialized = -32002;
constexpr int k_request_failed = -32803;

// The protocol's kinds of completion items and symbols.
constexpr int k_item_property = 10;
constexpr int k_item_reference = 18;
constexpr int k_symbol_namespace = 3;
constexpr int k_symbol_key = 20;

// The longest label in the CP932 form the book's index compares.
constexpr std::uint32_t k_longest_label = 255;

const t_json* member(const t_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* string_member(const t_json& object, const char* key) {
  const t_json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool unsigned_member(const t_json& object, const char* key, std::uint32_t& out) {
  const t_json* value = member(object, key);
  if (!value || !value->is_number_unsigned()) return false;
  std::uint64_t number = value->get<std::uint64_t>();
  if (number > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(number);
  return true;
}

bool position_member(const t_json& object, const char* key, t_position& out) {
  const t_json* value = member(object, key);
  return value && unsigned_member(*value, "line", out.line) && unsigned_member(*value, "character", out.character);
}

bool flag_member(const t_json& object, const char* key) {
  const t_json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool holds_string(const t_json* list, const char* text) {
  if (!list || !list->is_array()) return false;
  for (const t_json& item : *list) {
    if (item.is_string() && item.get_ref<const std::string&>() == text) return true;
  }
  return false;
}

std::uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// CP932 text of the compile as UTF-8 for the client: what rides in the
// user-defined area is given back by the compile's area, current until the
// next compile starts.
std::string utf8_of(const char* cp932) {
  n_character::t_string out;
  if (n_files::to_display_utf8_failed(out, cp932)) return std::string();
  return std::string(out.text());
}

// The OS path of a file: URI; false for any other URI.
bool uri_os_path(const std::string& uri, std::string& path) {
  if (uri.compare(0, 7, "file://") != 0) return false;
  std::size_t slash = uri.find('/', 7);
  if (slash == std::string::npos) return false;
  std::string authority = uri.substr(7, slash - 7);
  path.clear();
  for (std::size_t i = slash; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    int byte = n_character::percent_unescape(uri.data() + i, uri.size() - i);
    if (byte <= 0) return false;
    path += static_cast<char>(byte);
    i += 2;
  }
  bool local = authority.empty() || authority == "localhost";
  if (n_files::k_os_separator != '\\') return local;
  // Windows: "/C:/a" is "C:\a", a server's share "\\server\a".
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (!local) path = "\\\\" + authority + path;
  return true;
}

// The document's path as the compile names it: the file's, or for a
// document that has none yet a name in the working folder.
std::string compile_path(const std::string& uri) {
  std::string os;
  if (!uri_os_path(uri, os)) os = "untitled.yqtb";
  n_character::t_string absolute, name;
  if (n_files::absolute_os_path_failed(absolute, os.c_str()) || n_files::from_os_path_failed(name, absolute.chars())) {
    return std::string();
  }
  return std::string(name.text());
}

// A token under the cursor: the name of a property, label or jump line.
struct t_token {
  const t_line_info* line = nullptr;
  std::uint32_t number = 0;  // the line, from 1
  explicit operator bool() const { return line != nullptr; }
};

t_token token_at(const t_document& document, std::uint32_t offset) {
  const t_outline& outline = document.outline;
  std::uint32_t number = outline.line_at(offset);
  if (number == 0) return {};
  const t_line_info& line = outline.lines()[number - 1];
  bool named = line.kind == t_line_info::property || line.kind == t_line_info::label || line.kind == t_line_info::jump;
  if (!named || line.name.empty() || offset < line.name.from || offset > line.name.to) return {};
  return {&line, number};
}

// The catalogue's message with its arguments (UTF-8), in the language of every message.
std::string message_text(n_messages::e_message message, std::initializer_list<std::string> arguments = {}) {
  n_messages::t_arguments given;
  for (const std::string& argument : arguments) given.add(argument.c_str());
  n_character::t_string out;
  n_messages::format(out, message, given, n_messages::utf8);
  return std::string(out.text());
}

bool english() { return n_messages::language() == n_messages::english; }

std::string decimal(std::uint32_t value) { return std::to_string(value); }

}  // namespace

t_server::t_server(std::function<void(const t_json&)> send, bool language_given)
    : m_send(std::move(send)), m_host(std::make_unique<QTBmemoryHost>()), m_language_given(language_given) {}

t_server::~t_server() = default;

void t_server::answer(const t_json& id, t_json result) {
  m_send(t_json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void t_server::fail(const t_json& id, int code, const std::string& message) {
  m_send(t_json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void t_server::bad_header() { fail(nullptr, k_parse_error, "Parse error: a header without a valid Content-Length"); }

void t_server::too_large(std::uint64_t size) {
  fail(nullptr, k_invalid_request,
       "Invalid request: a message of " + std::to_string(size) + " bytes is larger than the " +
           std::to_string(t_framer::k_most_content) + " this server takes");
}

void t_server::receive(const std::string& content, std::uint64_t now) {
  t_json message = t_json::parse(content, nullptr, false);
  if (message.is_discarded()) {
    fail(nullptr, k_parse_error, "Parse error: the content is no JSON");
    return;
  }
  if (!message.is_object()) {
    fail(nullptr, k_invalid_request, "Invalid request: a message is a JSON object");
    return;
  }
  const t_json* id = member(message, "id");
  if (id && !id->is_string() && !id->is_number_integer()) {
    fail(nullptr, k_invalid_request, "Invalid request: an id is a number or a string");
    return;
  }
  const t_json* method = member(message, "method");
  if (!method) {
    // An answer to a request of the server's: it sends none.
    if (!id) fail(nullptr, k_invalid_request, "Invalid request: a message without a method");
    return;
  }
  if (!method->is_string()) {
    fail(id ? *id : t_json(nullptr), k_invalid_request, "Invalid request: the method is no string");
    return;
  }
  const t_json* params = member(message, "params");
  static const t_json k_none;
  if (id) request(*id, method->get_ref<const std::string&>(), params ? *params : k_none);
  else notification(method->get_ref<const std::string&>(), params ? *params : k_none, now);
}

void t_server::request(const t_json& id, const std::string& method, const t_json& params) {
  if (method == "initialize") {
    if (m_initialized) fail(id, k_invalid_request, "Invalid request: the server is initialized already");
    else answer(id, initialize(params));
    return;
  }
  if (!m_initialized) {
    fail(id, k_not_initialized, "The server is not initialized yet");
    return;
  }
  if (m_shut_down) {
    fail(id, k_invalid_request, "Invalid request: the server is shut down");
    return;
  }
  if (method == "shutdown") {
    m_shut_down = true;
    answer(id, nullptr);
    return;
  }
  static const char* const k_document_requests[] = {
      "textDocument/definition", "textDocument/references", "textDocument/prepareRename", "textDocument/rename",
      "textDocument/completion", "textDocument/hover",      "textDocument/documentSymbol"};
  bool known = false;
  for (const char* name : k_document_requests) known = known || method == name;
  if (!known) {
    fail(id, k_method_not_found, "Method not found: " + method);
    return;
  }
  t_document* document = document_of(id, params);
  if (!document) return;
  if (method == "textDocument/documentSymbol") {
    answer(id, symbols(*document));
    return;
  }
  std::uint32_t offset = 0;
  if (!offset_of(id, params, *document, offset)) return;
  if (method == "textDocument/definition") {
    answer(id, definition(*document, offset));
  } else if (method == "textDocument/references") {
    const t_json* context = member(params, "context");
    answer(id, references(*document, offset, context && flag_member(*context, "includeDeclaration")));
  } else if (method == "textDocument/prepareRename") {
    answer(id, prepare_rename(*document, offset));
  } else if (method == "textDocument/rename") {
    const std::string* name = string_member(params, "newName");
    if (!name) {
      fail(id, k_invalid_params, "Invalid params: newName is no string");
      return;
    }
    std::string refusal;
    t_json edits = rename(*document, offset, *name, refusal);
    if (refusal.empty()) answer(id, std::move(edits));
    else fail(id, k_request_failed, refusal);
  } else if (method == "textDocument/completion") {
    answer(id, completion(*document, offset));
  } else {
    answer(id, hover(*document, offset));
  }
}

void t_server::notification(const std::string& method, const t_json& params, std::uint64_t now) {
  if (method == "exit") {
    m_ended = true;
    return;
  }
  // Before initialize and after shutdown only exit counts.
  if (!m_initialized || m_shut_down) return;
  if (method == "textDocument/didOpen") {
    open(params, now);
  } else if (method == "textDocument/didChange") {
    change(params, now);
  } else if (method == "textDocument/didClose") {
    close(params);
  } else if (method == "textDocument/didSave") {
    // Templates and pictures beside it may have changed with it.
    const t_json* item = member(params, "textDocument");
    const std::string* uri = item ? string_member(*item, "uri") : nullptr;
    auto found = uri ? m_documents.find(*uri) : m_documents.end();
    if (found != m_documents.end() && !found->second.stale) {
      found->second.stale = true;
      found->second.first_change = found->second.last_change = now;
    }
  }
}

t_json t_server::initialize(const t_json& params) {
  m_initialized = true;
  const t_json* capabilities = member(params, "capabilities");
  static const t_json k_none;
  const t_json& client = capabilities ? *capabilities : k_none;
  const t_json* general = member(client, "general");
  bool utf8 = general && holds_string(member(*general, "positionEncodings"), "utf-8");
  // Clients from before the protocol named encodings ask as clangd's do.
  bool offset_encoding = !utf8 && holds_string(member(client, "offsetEncoding"), "utf-8");
  m_encoding = utf8 || offset_encoding ? e_encoding::utf8 : e_encoding::utf16;
  // The client's language, unless the command line named one.
  const std::string* locale = string_member(params, "locale");
  n_messages::e_locale_language asked = locale ? n_messages::locale_language(locale->c_str()) : n_messages::e_locale_language::none;
  if (!m_language_given && asked != n_messages::e_locale_language::none) {
    n_messages::set_language(asked == n_messages::e_locale_language::english ? n_messages::english : n_messages::japanese);
  }
  const t_json* text_document = member(client, "textDocument");
  const t_json* rename_client = text_document ? member(*text_document, "rename") : nullptr;
  bool prepare = rename_client && flag_member(*rename_client, "prepareSupport");

  const char* encoding = m_encoding == e_encoding::utf8 ? "utf-8" : "utf-16";
  t_json result = {
      {"capabilities",
       {{"positionEncoding", encoding},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"renameProvider", prepare ? t_json{{"prepareProvider", true}} : t_json(true)},
        {"completionProvider", {{"triggerCharacters", {"$", "@"}}}},
        {"hoverProvider", true},
        {"documentSymbolProvider", true}}},
      {"serverInfo", {{"name", "yqtbc"}, {"version", YQTB_VERSION}}}};
  if (offset_encoding) result["offsetEncoding"] = encoding;
  return result;
}

void t_server::open(const t_json& params, std::uint64_t now) {
  const t_json* item = member(params, "textDocument");
  const std::string* uri = item ? string_member(*item, "uri") : nullptr;
  const std::string* text = item ? string_member(*item, "text") : nullptr;
  if (!uri || !text) return;
  t_document& document = m_documents[*uri];
  document.uri = *uri;
  document.path = compile_path(*uri);
  const t_json* version = member(*item, "version");
  document.version = version && version->is_number_integer() ? version->get<std::int64_t>() : 0;
  document.text.assign(*text);
  document.stale = true;
  document.first_change = document.last_change = now;
}

void t_server::change(const t_json& params, std::uint64_t now) {
  const t_json* item = member(params, "textDocument");
  const std::string* uri = item ? string_member(*item, "uri") : nullptr;
  const t_json* changes = member(params, "contentChanges");
  auto found = uri ? m_documents.find(*uri) : m_documents.end();
  if (found == m_documents.end() || !changes || !changes->is_array()) return;
  t_document& document = found->second;
  for (const t_json& change : *changes) {
    const std::string* text = string_member(change, "text");
    if (!text) continue;
    const t_json* range = member(change, "range");
    t_position start, end;
    if (range && position_member(*range, "start", start) && position_member(*range, "end", end)) {
      std::uint32_t from = document.text.offset(start, m_encoding);
      std::uint32_t to = document.text.offset(end, m_encoding);
      if (to < from) std::swap(from, to);
      document.text.replace(from, to, *text);
    } else if (!range) {
      document.text.assign(*text);
    }
  }
  const t_json* version = member(*item, "version");
  if (version && version->is_number_integer()) document.version = version->get<std::int64_t>();
  if (!document.stale) document.first_change = now;
  document.stale = true;
  document.last_change = now;
}

void t_server::close(const t_json& params) {
  const t_json* item = member(params, "textDocument");
  const std::string* uri = item ? string_member(*item, "uri") : nullptr;
  if (!uri || m_documents.erase(*uri) == 0) return;
  m_send(t_json{{"jsonrpc", "2.0"},
                {"method", "textDocument/publishDiagnostics"},
                {"params", {{"uri", *uri}, {"diagnostics", t_json::array()}}}});
}

std::int64_t t_server::due_in(std::uint64_t now) const {
  std::int64_t soonest = -1;
  for (const auto& [uri, document] : m_documents) {
    if (!document.stale) continue;
    std::uint64_t due = std::min(document.last_change + k_quiet_ms, document.first_change + k_longest_wait_ms);
    std::int64_t wait = due > now ? static_cast<std::int64_t>(due - now) : 0;
    if (soonest < 0 || wait < soonest) soonest = wait;
  }
  return soonest;
}

void t_server::publish_due(std::uint64_t now) {
  for (auto& [uri, document] : m_documents) {
    if (!document.stale) continue;
    std::uint64_t due = std::min(document.last_change + k_quiet_ms, document.first_change + k_longest_wait_ms);
    if (due > now) continue;
    analyse(document);
    publish(document);
  }
}

t_document* t_server::document_of(const t_json& id, const t_json& params) {
  const t_json* item = member(params, "textDocument");
  const std::string* uri = item ? string_member(*item, "uri") : nullptr;
  if (!uri) {
    fail(id, k_invalid_params, "Invalid params: no textDocument.uri");
    return nullptr;
  }
  auto found = m_documents.find(*uri);
  if (found == m_documents.end()) {
    fail(id, k_invalid_params, "Invalid params: the document is not open: " + *uri);
    return nullptr;
  }
  // A request answers for the latest text.
  if (found->second.stale) {
    analyse(found->second);
    publish(found->second);
  }
  return &found->second;
}

bool t_server::offset_of(const t_json& id, const t_json& params, const t_document& document, std::uint32_t& offset) {
  t_position position;
  if (!position_member(params, "position", position)) {
    fail(id, k_invalid_params, "Invalid params: no position of a line and a character");
    return false;
  }
  offset = document.text.offset(position, m_encoding);
  return true;
}

std::uint32_t t_server::chapter_of(const t_document& document, std::uint32_t page) const {
  // A compile that ended before it composed the book leaves one chapter.
  if (page == 0 || page > document.chapters.size() || document.chapters[page - 1] == 0) return 1;
  return document.chapters[page - 1];
}

std::uint32_t t_server::labelled_page(const t_document& document, std::string_view label, std::uint32_t chapter) const {
  const auto& pages = document.outline.pages();
  for (std::uint32_t i = 0; i < pages.size(); ++i) {
    if (pages[i].label_line != 0 && pages[i].label == label && chapter_of(document, i + 1) == chapter) return i + 1;
  }
  return 0;
}

void t_server::analyse(t_document& document) {
  const std::string& text = document.text.text();
  document.outline.scan(text);
  document.chapters.assign(document.outline.pages().size(), 0);
  document.diagnostics = t_json::array();
  document.stale = false;
  if (document.path.empty()) return;
  g_thread_stride = 64;
  m_host->compile(document.path.c_str(), text.data(), static_cast<std::uint32_t>(text.size()));
  if (const QTBbook* book = m_host->book()) {
    std::uint32_t known = std::min<std::uint32_t>(book->page_count(), static_cast<std::uint32_t>(document.chapters.size()));
    for (std::uint32_t i = 0; i < known; ++i) document.chapters[i] = book->page(i).chapter;
  }
  const auto& lines = document.outline.lines();
  for (const QTBmemoryHost::t_diagnostic& found : m_host->diagnostics()) {
    std::uint32_t from = 0, to = 0;
    if (found.line > 0 && !lines.empty()) {
      const t_line_info& line = lines[std::min<std::size_t>(found.line, lines.size()) - 1];
      if (found.column > 0) {
        from = line.whole.from;
        for (std::uint32_t skipped = 1; skipped < found.column && from < line.whole.to; ++skipped) {
          from += sequence_length(static_cast<unsigned char>(text[from]));
        }
        from = std::min(from, line.whole.to);
        to = from < line.whole.to ? std::min(from + sequence_length(static_cast<unsigned char>(text[from])), line.whole.to) : from;
      } else {
        t_span span = trimmed(text, line.whole);
        from = span.from;
        to = span.to;
      }
    }
    t_json diagnostic = {{"range", range(document, from, to)},
                         {"severity", found.kind == n_compiler::diagnostic_warning ? 2 : 1},
                         {"source", "yqtbc"},
                         {"message", utf8_of(found.text.text())}};
    if (found.code != 0) {
      char code[8];
      n_messages::code_text(found.code, code);
      diagnostic["code"] = code;
    }
    document.diagnostics.push_back(std::move(diagnostic));
  }
}

void t_server::publish(const t_document& document) {
  m_send(t_json{{"jsonrpc", "2.0"},
                {"method", "textDocument/publishDiagnostics"},
                {"params", {{"uri", document.uri}, {"version", document.version}, {"diagnostics", document.diagnostics}}}});
}

t_json t_server::range(const t_document& document, std::uint32_t from, std::uint32_t to) const {
  t_position start = document.text.position(from, m_encoding);
  t_position end = document.text.position(to, m_encoding);
  return {{"start", {{"line", start.line}, {"character", start.character}}},
          {"end", {{"line", end.line}, {"character", end.character}}}};
}

t_json t_server::location(const t_document& document, std::uint32_t from, std::uint32_t to) const {
  return {{"uri", document.uri}, {"range", range(document, from, to)}};
}

t_json t_server::definition(const t_document& document, std::uint32_t offset) {
  t_token token = token_at(document, offset);
  if (!token || token.line->kind == t_line_info::property) return nullptr;
  if (token.line->kind == t_line_info::label) return location(document, token.line->name.from, token.line->name.to);
  std::uint32_t page = labelled_page(document, document.outline.piece(token.line->name),
                                     chapter_of(document, token.line->page));
  if (page == 0) return nullptr;
  const t_line_info& label = document.outline.lines()[document.outline.pages()[page - 1].label_line - 1];
  return location(document, label.name.from, label.name.to);
}

t_json t_server::references(const t_document& document, std::uint32_t offset, bool declaration) {
  t_token token = token_at(document, offset);
  if (!token || token.line->kind == t_line_info::property) return nullptr;
  std::string_view name = document.outline.piece(token.line->name);
  std::uint32_t chapter = chapter_of(document, token.line->page);
  t_json found = t_json::array();
  if (declaration) {
    std::uint32_t page = labelled_page(document, name, chapter);
    if (page != 0) {
      const t_line_info& label = document.outline.lines()[document.outline.pages()[page - 1].label_line - 1];
      found.push_back(location(document, label.name.from, label.name.to));
    }
  }
  for (const t_line_info& line : document.outline.lines()) {
    if (line.kind == t_line_info::jump && document.outline.piece(line.name) == name &&
        chapter_of(document, line.page) == chapter) {
      found.push_back(location(document, line.name.from, line.name.to));
    }
  }
  return found;
}

t_json t_server::prepare_rename(const t_document& document, std::uint32_t offset) {
  t_token token = token_at(document, offset);
  if (!token || token.line->kind == t_line_info::property) return nullptr;
  std::string_view name = document.outline.piece(token.line->name);
  if (labelled_page(document, name, chapter_of(document, token.line->page)) == 0) return nullptr;
  return {{"range", range(document, token.line->name.from, token.line->name.to)}, {"placeholder", std::string(name)}};
}

t_json t_server::rename(const t_document& document, std::uint32_t offset, const std::string& new_name, std::string& refusal) {
  t_token token = token_at(document, offset);
  std::string_view old_name = token ? document.outline.piece(token.line->name) : std::string_view();
  std::uint32_t chapter = token ? chapter_of(document, token.line->page) : 0;
  std::uint32_t page = token && token.line->kind != t_line_info::property
                           ? labelled_page(document, old_name, chapter)
                           : 0;
  if (page == 0) {
    refusal = message_text(n_messages::lsp_no_label_here);
    return nullptr;
  }
  t_span span = trimmed(new_name, {0, static_cast<std::uint32_t>(new_name.size())});
  std::string name = new_name.substr(span.from, span.to - span.from);
  if (name.empty()) {
    refusal = message_text(n_messages::label_declaration_invalid);
    return nullptr;
  }
  if (name.find('=') != std::string::npos) {
    refusal = message_text(n_messages::equals_in_label, {name});
    return nullptr;
  }
  if (name[0] == '#' || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    refusal = message_text(n_messages::lsp_label_not_one_line, {name});
    return nullptr;
  }
  n_frame::t_array<unsigned char> cp932;
  n_files::utf8_to_cp932(cp932, name.data(), static_cast<std::uint32_t>(name.size()));
  if (cp932.count() > k_longest_label) {
    refusal = message_text(n_messages::lsp_label_too_long, {name});
    return nullptr;
  }
  const auto& pages = document.outline.pages();
  for (std::uint32_t i = 0; i < pages.size(); ++i) {
    if (i + 1 == page || pages[i].label_line == 0 || pages[i].label != name) continue;
    // What the compile would say of the renamed label.
    refusal = message_text(n_messages::duplicate_label, {name, decimal(i + 1), decimal(pages[i].label_line)});
    return nullptr;
  }
  t_json edits = t_json::array();
  if (name != old_name) {
    const t_line_info& label = document.outline.lines()[pages[page - 1].label_line - 1];
    edits.push_back({{"range", range(document, label.name.from, label.name.to)}, {"newText", name}});
    for (const t_line_info& line : document.outline.lines()) {
      if (line.kind == t_line_info::jump && document.outline.piece(line.name) == old_name &&
          chapter_of(document, line.page) == chapter) {
        edits.push_back({{"range", range(document, line.name.from, line.name.to)}, {"newText", name}});
      }
    }
  }
  return {{"changes", {{document.uri, edits}}}};
}

t_json t_server::completion(const t_document& document, std::uint32_t offset) {
  t_json items = t_json::array();
  std::uint32_t number = document.outline.line_at(offset);
  const t_line_info* line = number > 0 ? &document.outline.lines()[number - 1] : nullptr;
  bool in_name = false;
  if (line && offset > line->whole.from && offset <= line->whole.to &&
      (line->kind == t_line_info::property || line->kind == t_line_info::jump)) {
    std::string_view typed = std::string_view(document.text.text()).substr(line->whole.from, offset - line->whole.from);
    in_name = typed.find('=') == std::string_view::npos;
  }
  if (in_name && line->kind == t_line_info::property) {
    t_json replaced = range(document, line->whole.from + 1, offset);
    for (std::uint32_t i = 0; i < g_property_note_count; ++i) {
      const t_property_note& note = g_property_notes[i];
      std::string meaning = english() ? note.meaning_en : note.meaning_ja;
      std::string fallback = message_text(n_messages::lsp_property_default, {english() ? note.default_en : note.default_ja});
      items.push_back({{"label", note.name},
                       {"kind", k_item_property},
                       {"detail", meaning},
                       {"documentation", fallback},
                       {"textEdit", {{"range", replaced}, {"newText", note.name}}}});
    }
  } else if (in_name) {
    t_json replaced = range(document, line->whole.from + 1, offset);
    std::uint32_t chapter = chapter_of(document, line->page);
    const auto& pages = document.outline.pages();
    for (std::uint32_t i = 0; i < pages.size(); ++i) {
      if (pages[i].label_line == 0 || chapter_of(document, i + 1) != chapter) continue;
      std::string lines;
      for (const std::string& text : pages[i].texts) lines += (lines.empty() ? "" : "\n") + text;
      items.push_back({{"label", pages[i].label},
                       {"kind", k_item_reference},
                       {"detail", pages[i].texts.empty() ? std::string() : pages[i].texts[0]},
                       {"documentation", lines},
                       {"textEdit", {{"range", replaced}, {"newText", pages[i].label}}}});
    }
  }
  return {{"isIncomplete", false}, {"items", items}};
}

t_json t_server::hover(const t_document& document, std::uint32_t offset) {
  t_token token = token_at(document, offset);
  if (!token || token.line->kind == t_line_info::label) return nullptr;
  std::string_view name = document.outline.piece(token.line->name);
  std::string text;
  if (token.line->kind == t_line_info::property) {
    const t_property_note* note = property_note(name);
    if (!note) return nullptr;
    bool en = english();
    text = message_text(n_messages::lsp_hover_property, {std::string(name), en ? note->meaning_en : note->meaning_ja,
                                                         en ? note->read_en : note->read_ja,
                                                         en ? note->default_en : note->default_ja});
  } else {
    std::uint32_t page = labelled_page(document, name, chapter_of(document, token.line->page));
    if (page == 0) return nullptr;
    const t_page_info& target = document.outline.pages()[page - 1];
    text = message_text(n_messages::lsp_hover_label, {target.label, decimal(page), decimal(target.label_line)});
    for (const std::string& line : target.texts) text += "\n" + line;
  }
  return {{"contents", {{"kind", "plaintext"}, {"value", text}}},
          {"range", range(document, token.line->name.from, token.line->name.to)}};
}

t_json t_server::symbols(const t_document& document) {
  t_json chapters = t_json::array();
  const auto& pages = document.outline.pages();
  const auto& lines = document.outline.lines();
  for (std::uint32_t i = 0; i < pages.size();) {
    std::uint32_t chapter = chapter_of(document, i + 1);
    std::uint32_t end = i + 1;
    while (end < pages.size() && chapter_of(document, end + 1) == chapter) ++end;
    const t_page_info& first = pages[i];
    std::string title = first.starts_chapter && !first.chapter_title.empty() ? first.chapter_title
                                                                             : "チャプター" + decimal(chapter);
    t_json children = t_json::array();
    for (std::uint32_t p = i; p < end; ++p) {
      if (pages[p].label_line == 0) continue;
      const t_line_info& label = lines[pages[p].label_line - 1];
      children.push_back({{"name", pages[p].label},
                          {"detail", pages[p].texts.empty() ? std::string() : pages[p].texts[0]},
                          {"kind", k_symbol_key},
                          {"range", range(document, lines[pages[p].first_line - 1].whole.from, lines[pages[p].last_line - 1].whole.to)},
                          {"selectionRange", range(document, label.name.from, label.name.to)}});
    }
    const t_line_info& opening = lines[first.first_line - 1];
    chapters.push_back({{"name", title},
                        {"kind", k_symbol_namespace},
                        {"range", range(document, opening.whole.from, lines[pages[end - 1].last_line - 1].whole.to)},
                        {"selectionRange", range(document, opening.whole.from, opening.whole.to)},
                        {"children", children}});
    i = end;
  }
  return chapters;
}

int run_language_server(bool language_given) {
  n_system::make_standard_streams_binary();
  bool gone = false;
  t_server server(
      [&gone](const t_json& message) {
        if (gone) return;
        std::string text = framed(message.dump(-1, ' ', false, t_json::error_handler_t::replace));
        gone = n_system::write_standard_output_failed(text.data(), static_cast<std::uint32_t>(text.size()));
      },
      language_given);
  t_framer framer;
  static char block[65536];
  while (!server.ended() && !gone) {
    std::int64_t wait = server.due_in(now_ms());
    if (wait == 0 || (wait > 0 && n_system::wait_for_standard_input(static_cast<std::int32_t>(wait)) ==
                                      n_system::e_input_wait::quiet)) {
      server.publish_due(now_ms());
      continue;
    }
    if (wait < 0) n_system::wait_for_standard_input(-1);
    std::uint32_t got = n_system::read_standard_input(block, sizeof block);
    if (got == 0) break;  // the client went away without exit
    framer.feed(block, got);
    t_framer::t_event event;
    while (!server.ended() && framer.next(event)) {
      switch (event.kind) {
        case t_framer::t_event::message: server.receive(event.content, now_ms()); break;
        case t_framer::t_event::bad_header: server.bad_header(); break;
        case t_framer::t_event::too_large: server.too_large(event.size); break;
      }
    }
  }
  return server.exit_status();
}

}  // namespace n_app::n_batch::n_lsp
