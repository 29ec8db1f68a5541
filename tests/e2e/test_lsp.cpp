// yqtbc --lsp driven by a small client of the tests' own: the real program
// over pipes, its messages framed and read as a client reads them. Literals
// stay UTF-8, as the protocol's texts are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/launcher.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A client of yqtbc --lsp: it writes framed messages to the server's
// standard input and reads framed messages from its standard output.
class t_client {
 public:
  explicit t_client(std::vector<std::string> options = {}) {
    options.insert(options.begin(), {YQTBC, "--lsp"});
    std::vector<std::string> args = target_command(options);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // The framed bytes as they are: no path of them taken back to Linux's.
    setenv("YQTB_RAW_OUTPUT", "1", 1);
    m_pid = fork();
    if (m_pid == 0) {
      if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(125);
      execv(argv[0], argv.data());
      _exit(127);
    }
    unsetenv("YQTB_RAW_OUTPUT");
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~t_client() {
    if (m_in >= 0) close(m_in);
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  t_client(const t_client&) = delete;
  t_client& operator=(const t_client&) = delete;

  bool started() const { return m_pid > 0; }

  void raw(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      ssize_t put = write(m_in, bytes.data() + at, bytes.size() - at);
      if (put <= 0) return;
      at += static_cast<std::size_t>(put);
    }
  }
  void send(const json& message) {
    std::string content = message.dump();
    raw("Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content);
  }
  void notify(const std::string& method, json params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  int request(const std::string& method, json params = nullptr) {
    int id = ++m_next_id;
    json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) message["params"] = std::move(params);
    send(message);
    return id;
  }

  // The next message, or none within the time.
  std::optional<json> next(int seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::size_t end = m_buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t colon = m_buffer.find(':');
        std::size_t length = std::stoul(m_buffer.substr(colon + 1, end - colon - 1));
        if (m_buffer.size() >= end + 4 + length) {
          std::string content = m_buffer.substr(end + 4, length);
          m_buffer.erase(0, end + 4 + length);
          return json::parse(content);
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready = {m_out, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char block[65536];
      ssize_t got = read(m_out, block, sizeof block);
      if (got <= 0) return std::nullopt;
      m_buffer.append(block, static_cast<std::size_t>(got));
    }
  }
  // The answer to request id; the notifications before it are kept.
  json answer(int id) {
    for (;;) {
      std::optional<json> message = next();
      if (!message) return json{{"timeout", id}};
      if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return *message;
      m_notes.push_back(*message);
    }
  }
  // The next message that is no notification.
  json reply() {
    for (;;) {
      std::optional<json> message = next();
      if (!message) return json{{"timeout", true}};
      if (!message->contains("method")) return *message;
      m_notes.push_back(*message);
    }
  }
  // Ends the server's input, as a client that goes away does.
  void close_input() {
    close(m_in);
    m_in = -1;
  }
  // The next diagnostics published for uri.
  json diagnostics(const std::string& uri) {
    for (auto note = m_notes.begin(); note != m_notes.end(); ++note) {
      if ((*note)["method"] == "textDocument/publishDiagnostics" && (*note)["params"]["uri"] == uri) {
        json found = (*note)["params"];
        m_notes.erase(note);
        return found;
      }
    }
    for (;;) {
      std::optional<json> message = next();
      if (!message) return json{{"timeout", uri}};
      if ((*message)["method"] == "textDocument/publishDiagnostics" && (*message)["params"]["uri"] == uri) {
        return (*message)["params"];
      }
      m_notes.push_back(*message);
    }
  }
  json initialize(json capabilities = json::object(), const char* locale = nullptr) {
    json params = {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", std::move(capabilities)}};
    if (locale) params["locale"] = locale;
    json result = answer(request("initialize", params));
    notify("initialized", json::object());
    return result;
  }
  // Shutdown and exit; the exit status, or -1 when it did not end in time.
  int finish(bool shutdown = true) {
    if (shutdown) answer(request("shutdown"));
    notify("exit", nullptr);
    return status();
  }
  int status() {
    for (int i = 0; i < 600; ++i) {
      int code = 0;
      if (waitpid(m_pid, &code, WNOHANG) == m_pid) {
        m_exited = true;
        return WIFEXITED(code) ? WEXITSTATUS(code) : -1;
      }
      usleep(50000);
    }
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  bool m_exited = false;
  int m_next_id = 0;
  std::string m_buffer;
  std::vector<json> m_notes;
};

json position(int line, int character) { return {{"line", line}, {"character", character}}; }
json range(int line, int from, int to) { return {{"start", position(line, from)}, {"end", position(line, to)}}; }

class Lsp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    m_dir = fs::canonical(m_temp.path());
    ASSERT_TRUE(m_client.started());
  }
  // Four templates of ASCII alone beside the documents: right for a book
  // in either encoding.
  void place_templates(const fs::path& folder) {
    const char* const templates[][2] = {
        {"template_page.html", "<html><body><!--yqtb_page_name--><!--yqtb_page_text--><!--yqtb_page_next--></body></html>\n"},
        {"template_menu.html", "<html><body><!--yqtb_menu--><!--yqtb_menu_index--></body></html>\n"},
        {"template_chapter.html", "<html><frameset><!--yqtb_chapter_menu--><!--yqtb_chapter_page--></frameset></html>\n"},
        {"template_top.html", "<html><body>top</body></html>\n"}};
    for (const auto& [name, text] : templates) std::ofstream(folder / name, std::ios::binary) << text;
  }
  std::string uri(const std::string& name) const { return "file://" + (m_dir / name).string(); }
  void open(const std::string& name, const std::string& text) {
    m_client.notify("textDocument/didOpen",
                    {{"textDocument", {{"uri", uri(name)}, {"languageId", "yqtb"}, {"version", 1}, {"text", text}}}});
  }
  json at(const std::string& name, int line, int character) {
    return {{"textDocument", {{"uri", uri(name)}}}, {"position", position(line, character)}};
  }

  t_temp_folder m_temp;
  fs::path m_dir;
  t_client m_client;
};

// A book of two chapters: its labels, jumps and choices, and one jump that
// its chapter cannot resolve.
const char k_book[] =
    "$chapter=森\n"      // 0
    "森へ行こう。\n"      // 1
    "@forest\n"           // 2
    "\n"                  // 3
    ":forest\n"           // 4
    "森の入り口に着いた。\n"  // 5
    "@left=左へ\n"        // 6
    "@right=右へ\n"       // 7
    "\n"                  // 8
    ":left\n"             // 9
    "小道だ。\n"          // 10
    "@forest\n"           // 11
    "\n"                  // 12
    ":right\n"            // 13
    "川だ。\n"            // 14
    "$end\n"              // 15
    "\n"                  // 16
    "$chapter=湖\n"      // 17
    ":lake\n"             // 18
    "湖だ。\n"            // 19
    "@forest\n"           // 20: another chapter's label
    "$end\n";             // 21

TEST_F(Lsp, PositionEncodingIsUtf16UnlessUtf8IsOffered) {
  struct t_case {
    json capabilities;
    const char* encoding;
    bool offset_encoding;  // answered as clangd answers older clients
  };
  const t_case cases[] = {
      {json::object(), "utf-16", false},
      {{{"general", {{"positionEncodings", {"utf-16"}}}}}, "utf-16", false},
      {{{"general", {{"positionEncodings", {"utf-32", "utf-8", "utf-16"}}}}}, "utf-8", false},
      {{{"offsetEncoding", {"utf-8", "utf-16"}}}, "utf-8", true},
  };
  for (const t_case& c : cases) {
    t_client client;
    json result = client.initialize(c.capabilities)["result"];
    EXPECT_EQ(result["capabilities"]["positionEncoding"], c.encoding) << c.capabilities;
    EXPECT_EQ(result.contains("offsetEncoding"), c.offset_encoding) << c.capabilities;
    EXPECT_EQ(result["capabilities"]["textDocumentSync"]["change"], 2);
    EXPECT_EQ(client.finish(), 0);
  }
}

// Diagnostics follow each change, the latest text only, and none of it is written.
TEST_F(Lsp, DiagnosticsFollowEachChange) {
  place_templates(m_dir);
  m_client.initialize();
  open("book.yqtb", k_book);
  json first = m_client.diagnostics(uri("book.yqtb"));
  // The ending's jump is warned of at its line, and its label is another chapter's.
  ASSERT_EQ(first["diagnostics"].size(), 2u) << first;
  EXPECT_EQ(first["diagnostics"][0]["code"], "YQ3108");
  EXPECT_EQ(first["diagnostics"][0]["severity"], 2);
  EXPECT_EQ(first["diagnostics"][1]["message"],
            "ラベル（forest）はページが所属するチャプター内で宣言されていません（チャプター1の2ページのラベルです、"
            "ジャンプと選択肢は同じチャプターの中でしか使えません）");
  EXPECT_EQ(first["diagnostics"][1]["range"], range(20, 0, 7));
  EXPECT_EQ(first["diagnostics"][1]["severity"], 1);
  EXPECT_EQ(first["diagnostics"][1]["code"], "YQ3205");
  EXPECT_EQ(first["version"], 1);

  struct t_step {
    json change;  // one content change
    std::vector<std::pair<int, std::string>> wanted;  // line and message of each diagnostic
  };
  const t_step steps[] = {
      // The stray jump becomes a default jump: no error, so the story is
      // checked, and the second chapter is reached by no link.
      {{{"range", range(20, 1, 7)}, {"text", ""}}, {{17, "5ページ（ラベルlake）には最初のページからたどり着けません"}}},
      // A property twice while reading, then a page without text.
      {{{"range", range(19, 0, 3)}, {"text", "$name=a\n$name=b"}},
       {{20, "[name] 同ページ内に同じプロパティが複数設定されています、後の記述で設定を上書きします"},
        {17, "表示すべきテキストがありません"}}},
      // The whole text at once.
      {{{"text", "$nmae=x\ntext\n"}},
       {{0, "[nmae] このコンパイラでは認識されないプロパティがあります（$nameの書き間違いではありませんか）"},
        {0, "無視されますが、他形式のソースドキュメントの可能性があります"}}},
  };
  int version = 1;
  for (const t_step& step : steps) {
    m_client.notify("textDocument/didChange", {{"textDocument", {{"uri", uri("book.yqtb")}, {"version", ++version}}},
                                               {"contentChanges", json::array({step.change})}});
    json published = m_client.diagnostics(uri("book.yqtb"));
    EXPECT_EQ(published["version"], version);
    ASSERT_EQ(published["diagnostics"].size(), step.wanted.size()) << published;
    for (std::size_t i = 0; i < step.wanted.size(); ++i) {
      EXPECT_EQ(published["diagnostics"][i]["range"]["start"]["line"], step.wanted[i].first) << published;
      EXPECT_EQ(published["diagnostics"][i]["message"], step.wanted[i].second);
    }
  }
  // A burst of changes is compiled once, for its last text.
  for (int i = 0; i < 5; ++i) {
    m_client.notify("textDocument/didChange",
                    {{"textDocument", {{"uri", uri("book.yqtb")}, {"version", ++version}}},
                     {"contentChanges", json::array({{{"text", i < 4 ? std::string(":\nx\n") : std::string("ok\n")}}})}});
  }
  json last = m_client.diagnostics(uri("book.yqtb"));
  EXPECT_EQ(last["version"], version);
  EXPECT_TRUE(last["diagnostics"].empty()) << last;
  EXPECT_FALSE(fs::exists(m_dir / "output"));
  EXPECT_EQ(m_client.finish(), 0);
}

// A Shift_JIS book, as the editor holds it in Unicode, compiles as its file
// does: the example book is clean, pictures and templates found beside it.
TEST_F(Lsp, ShiftJisBookFromTheEditorIsTheFilesBook) {
  fs::copy(YQTB_EXAMPLE_BOOK, m_dir / "forest");
  std::ifstream file(m_dir / "forest" / "forest.yqtb", std::ios::binary);
  std::string shift_jis((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The book's own words, as the editor decodes them.
  std::string unicode;
  FILE* pipe = popen(("iconv -f CP932 -t UTF-8 '" + (m_dir / "forest" / "forest.yqtb").string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char block[4096];
  for (std::size_t got; (got = fread(block, 1, sizeof block, pipe)) > 0;) unicode.append(block, got);
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_NE(unicode, shift_jis);
  m_client.initialize();
  open("forest/forest.yqtb", unicode);
  EXPECT_EQ(m_client.diagnostics(uri("forest/forest.yqtb"))["diagnostics"], json::array());
  // A picture that is not there is missed as a compile misses it.
  std::string changed = unicode;
  ASSERT_NE(changed.find("morning.png"), std::string::npos);
  changed.replace(changed.find("morning.png"), 11, "nothere.png");
  m_client.notify("textDocument/didChange", {{"textDocument", {{"uri", uri("forest/forest.yqtb")}, {"version", 2}}},
                                             {"contentChanges", json::array({{{"text", changed}}})}});
  json missing = m_client.diagnostics(uri("forest/forest.yqtb"))["diagnostics"];
  ASSERT_EQ(missing.size(), 1u) << missing;
  EXPECT_EQ(missing[0]["severity"], 2);
  // The path as the system names it (a drive under Wine).
  const std::string message = missing[0]["message"];
  EXPECT_EQ(message.rfind("使用されているファイルが見つかりません：", 0), 0u) << message;
  EXPECT_EQ(message.substr(message.size() - 11), "nothere.png") << message;
  EXPECT_FALSE(fs::exists(m_dir / "forest" / "output"));
}

// Ranges count UTF-16 units by default (two for a character beyond the BMP)
// and bytes under UTF-8.
TEST_F(Lsp, RangesBeyondTheBmpCountAsTheEncodingSays) {
  // U+1F332 and U+2000B (a CJK character beyond the BMP) around 森.
  const std::string label = "\xF0\x9F\x8C\xB2森\xF0\xA0\x80\x8B";
  const std::string text = ":" + label + "\nx\n@" + label + "\n@" + label + "x=go\n";
  struct t_case {
    json capabilities;
    int label_end;   // the end of the label's name on line 0
    int choice_end;  // the end of the line of the stray choice
  };
  const t_case cases[] = {
      {json::object(), 1 + 2 + 1 + 2, 1 + 2 + 1 + 2 + 4},
      {{{"general", {{"positionEncodings", {"utf-8"}}}}}, 1 + 4 + 3 + 4, 1 + 4 + 3 + 4 + 4},
  };
  place_templates(m_dir);
  for (const t_case& c : cases) {
    t_client client;
    client.initialize(c.capabilities);
    client.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri("wide.yqtb")}, {"languageId", "yqtb"}, {"version", 1}, {"text", text}}}});
    // The one error: the choice's missing label, its characters given back as typed.
    json published = client.diagnostics(uri("wide.yqtb"));
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
    json found = published["diagnostics"][0];
    EXPECT_EQ(found["message"], "ラベル（" + label + "x）はページが所属するチャプター内で宣言されていません（" + label +
                                    "の書き間違いではありませんか）");
    EXPECT_EQ(found["range"], range(3, 0, c.choice_end)) << published;
    // From the jump's last character to the label's name.
    json answer = client.answer(client.request("textDocument/definition",
                                               {{"textDocument", {{"uri", uri("wide.yqtb")}}}, {"position", position(2, c.label_end)}}));
    EXPECT_EQ(answer["result"]["range"], range(0, 1, c.label_end)) << answer;
    EXPECT_EQ(answer["result"]["uri"], uri("wide.yqtb"));
    EXPECT_EQ(client.finish(), 0);
  }
}

TEST_F(Lsp, DefinitionReferencesHoverAndSymbols) {
  place_templates(m_dir);
  m_client.initialize();
  open("book.yqtb", k_book);
  // Definition from a jump and from a choice; none across chapters.
  EXPECT_EQ(m_client.answer(m_client.request("textDocument/definition", at("book.yqtb", 2, 3)))["result"]["range"],
            range(4, 1, 7));
  EXPECT_EQ(m_client.answer(m_client.request("textDocument/definition", at("book.yqtb", 7, 1)))["result"]["range"],
            range(13, 1, 6));
  EXPECT_TRUE(m_client.answer(m_client.request("textDocument/definition", at("book.yqtb", 20, 2)))["result"].is_null());
  // The uses of forest in its chapter, with its declaration when asked.
  json asked = at("book.yqtb", 4, 2);
  asked["context"] = {{"includeDeclaration", true}};
  json references = m_client.answer(m_client.request("textDocument/references", asked))["result"];
  ASSERT_EQ(references.size(), 3u) << references;
  EXPECT_EQ(references[0]["range"], range(4, 1, 7));
  EXPECT_EQ(references[1]["range"], range(2, 1, 7));
  EXPECT_EQ(references[2]["range"], range(11, 1, 7));
  // Hover: the target's first lines; a property's meaning and default.
  json hover = m_client.answer(m_client.request("textDocument/hover", at("book.yqtb", 6, 2)))["result"];
  EXPECT_EQ(hover["contents"]["value"], ":left（3ページ、10行目）\n小道だ。") << hover;
  hover = m_client.answer(m_client.request("textDocument/hover", at("book.yqtb", 15, 2)))["result"];
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find("物語の終わり"), std::string::npos) << hover;
  // The outline: two chapters with their labelled pages.
  json symbols = m_client.answer(m_client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri("book.yqtb")}}}}))["result"];
  ASSERT_EQ(symbols.size(), 2u) << symbols;
  EXPECT_EQ(symbols[0]["name"], "森");
  EXPECT_EQ(symbols[0]["range"], json({{"start", position(0, 0)}, {"end", position(15, 4)}}));
  std::vector<std::string> labels;
  for (const json& child : symbols[0]["children"]) labels.push_back(child["name"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"forest", "left", "right"}));
  EXPECT_EQ(symbols[1]["name"], "湖");
  EXPECT_EQ(symbols[1]["children"][0]["name"], "lake");
  EXPECT_EQ(symbols[1]["children"][0]["selectionRange"], range(18, 1, 5));
  EXPECT_EQ(m_client.finish(), 0);
}

TEST_F(Lsp, CompletionOffersPropertiesAndTheChaptersLabels) {
  place_templates(m_dir);
  m_client.initialize({}, "en-US");
  std::string text = k_book;
  text += "\n$chapter=x\n:other\ny\n$na\n@\n";
  open("book.yqtb", text);
  json properties = m_client.answer(m_client.request("textDocument/completion", at("book.yqtb", 26, 3)))["result"]["items"];
  std::vector<std::string> names;
  for (const json& item : properties) names.push_back(item["label"]);
  // The vocabulary in its order.
  EXPECT_EQ(names, (std::vector<std::string>{"chapter", "chapter_icon", "index", "index_chapter", "prev", "next",
                                             "prev_chapter", "next_chapter", "name", "monologue", "keep", "image",
                                             "template", "page", "end", "speech_open", "speech_close",
                                             "monologue_open", "monologue_close", "menu_index", "menu_page",
                                             "menu_chapter"}));
  EXPECT_EQ(properties[8]["detail"], "the speaker; text in 「」");
  EXPECT_EQ(properties[8]["documentation"], "default: empty");
  EXPECT_EQ(properties[8]["textEdit"]["range"], range(26, 1, 3));
  // After "@" in the third chapter only its own label; in the first, its three.
  json labels = m_client.answer(m_client.request("textDocument/completion", at("book.yqtb", 27, 1)))["result"]["items"];
  ASSERT_EQ(labels.size(), 1u) << labels;
  EXPECT_EQ(labels[0]["label"], "other");
  EXPECT_EQ(labels[0]["detail"], "y");
  labels = m_client.answer(m_client.request("textDocument/completion", at("book.yqtb", 11, 1)))["result"]["items"];
  ASSERT_EQ(labels.size(), 3u) << labels;
  EXPECT_EQ(labels[1]["label"], "left");
  EXPECT_EQ(labels[1]["detail"], "小道だ。");
  // Nowhere else: in text, after a choice's "=".
  EXPECT_TRUE(m_client.answer(m_client.request("textDocument/completion", at("book.yqtb", 1, 2)))["result"]["items"].empty());
  EXPECT_TRUE(m_client.answer(m_client.request("textDocument/completion", at("book.yqtb", 6, 7)))["result"]["items"].empty());
  EXPECT_EQ(m_client.finish(), 0);
}

TEST_F(Lsp, RenameChangesTheLabelAndItsUsesInTheChapter) {
  place_templates(m_dir);
  m_client.initialize({{"textDocument", {{"rename", {{"prepareSupport", true}}}}}});
  open("book.yqtb", k_book);
  json prepared = m_client.answer(m_client.request("textDocument/prepareRename", at("book.yqtb", 11, 4)))["result"];
  EXPECT_EQ(prepared["range"], range(11, 1, 7));
  EXPECT_EQ(prepared["placeholder"], "forest");
  EXPECT_TRUE(m_client.answer(m_client.request("textDocument/prepareRename", at("book.yqtb", 1, 1)))["result"].is_null());

  json asked = at("book.yqtb", 2, 2);
  asked["newName"] = "woods";
  json edits = m_client.answer(m_client.request("textDocument/rename", asked))["result"]["changes"][uri("book.yqtb")];
  std::vector<json> ranges;
  for (const json& edit : edits) {
    EXPECT_EQ(edit["newText"], "woods");
    ranges.push_back(edit["range"]);
  }
  // The label, then its uses in chapter 1; line 20 is in chapter 2.
  EXPECT_EQ(ranges, (std::vector<json>{range(4, 1, 7), range(2, 1, 7), range(11, 1, 7)}));

  struct t_refusal {
    const char* name;
    const char* message;
  };
  const t_refusal refusals[] = {
      // What the compile would report of the renamed book.
      {"left", "ページで指定されているラベル（left）は既に3ページ[10行目]で使用されています"},
      {"lake", "ページで指定されているラベル（lake）は既に5ページ[19行目]で使用されています"},
      {"a=b", "（a=b）ラベルに＝記号を使用することは出来ません"},
      {"  ", "ラベルの宣言が不正です"},
      {"#x", "ラベルは1行で、#で始めることはできません：#x"},
      {"a\nb", "ラベルは1行で、#で始めることはできません：a\nb"},
  };
  for (const t_refusal& refusal : refusals) {
    asked["newName"] = refusal.name;
    json answer = m_client.answer(m_client.request("textDocument/rename", asked));
    EXPECT_EQ(answer["error"]["code"], -32803) << answer;
    EXPECT_EQ(answer["error"]["message"], refusal.message);
  }
  EXPECT_EQ(m_client.finish(), 0);
}

// Input a client should not send gets the protocol's error answers, and the
// server goes on serving.
TEST_F(Lsp, BadInputGetsErrorAnswers) {
  struct t_case {
    const char* what;
    std::string bytes;
    int code;
    bool null_id;
  };
  auto framed = [](const std::string& content) {
    return "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
  };
  // Before initialize.
  int early = m_client.request("textDocument/hover", {{"textDocument", {{"uri", uri("x.yqtb")}}}, {"position", position(0, 0)}});
  EXPECT_EQ(m_client.answer(early)["error"]["code"], -32002);
  m_client.initialize();
  EXPECT_EQ(m_client.answer(m_client.request("initialize", {{"capabilities", json::object()}}))["error"]["code"], -32600);
  open("open.yqtb", "text\n");
  const t_case cases[] = {
      {"no JSON", framed("{\"jsonrpc\":\"2.0\",\"id\":"), -32700, true},
      {"not UTF-8", framed(std::string("{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"x\xff\"}")), -32700, true},
      {"no object", framed("[1,2]"), -32600, true},
      {"a method that is no string", framed("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":4}"), -32600, false},
      {"an id that is no number or string", framed("{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":\"shutdown\"}"), -32600, true},
      {"no length", "Content-Type: x\r\n\r\n", -32700, true},
      {"a length that is no number", "Content-Length: 1x\r\n\r\n", -32700, true},
      {"an unknown method", framed("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/unknown\"}"), -32601, false},
      {"a document that is not open",
       framed("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/definition\",\"params\":{\"textDocument\":"
              "{\"uri\":\"file:///nowhere.yqtb\"},\"position\":{\"line\":0,\"character\":0}}}"),
       -32602, false},
      {"a position that is no position",
       framed("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"textDocument/hover\",\"params\":{\"textDocument\":"
              "{\"uri\":\"" + uri("open.yqtb") + "\"},\"position\":{\"line\":-1}}}"),
       -32602, false},
      // A header of 64 MiB and one byte, its content dropped unread.
      {"a huge message", "Content-Length: 67108865\r\n\r\n" + std::string(67108865, ' '), -32600, true},
  };
  for (const t_case& c : cases) {
    m_client.raw(c.bytes);
    // An unknown notification is no error; then a request shows that the server goes on.
    m_client.notify("$/unknownNotification", json::object());
    int id = m_client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri("none.yqtb")}}}});
    json error = m_client.reply();
    EXPECT_EQ(error["error"]["code"], c.code) << c.what << ": " << error;
    if (c.null_id) EXPECT_TRUE(error["id"].is_null()) << c.what;
    else EXPECT_EQ(error["id"], 7) << c.what;
    EXPECT_EQ(m_client.answer(id)["error"]["code"], -32602) << c.what;
  }
  // After shutdown, requests are refused; exit then ends with 0.
  EXPECT_TRUE(m_client.answer(m_client.request("shutdown")).contains("result"));
  EXPECT_EQ(m_client.answer(m_client.request("textDocument/hover", at("x.yqtb", 0, 0)))["error"]["code"], -32600);
  EXPECT_EQ(m_client.finish(false), 0);
}

// The client's locale chooses the language of the messages, unless --lang did.
TEST_F(Lsp, TheClientsLocaleChoosesTheLanguageUnlessTheCommandLineDid) {
  place_templates(m_dir);
  struct t_case {
    std::vector<std::string> options;
    const char* locale;
    const char* message;
  };
  const t_case cases[] = {
      {{}, "en-US", "the label (nowhere) is not declared in the page's chapter"},
      {{}, "ja", "ラベル（nowhere）はページが所属するチャプター内で宣言されていません"},
      {{"--lang=ja"}, "en", "ラベル（nowhere）はページが所属するチャプター内で宣言されていません"},
  };
  for (const t_case& c : cases) {
    t_client client(c.options);
    client.initialize(json::object(), c.locale);
    client.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri("lang.yqtb")}, {"languageId", "yqtb"}, {"version", 1}, {"text", "x\n@nowhere\n"}}}});
    json published = client.diagnostics(uri("lang.yqtb"));
    ASSERT_EQ(published["diagnostics"].size(), 1u) << published;
    EXPECT_EQ(published["diagnostics"][0]["message"], c.message);
    EXPECT_EQ(published["diagnostics"][0]["code"], "YQ3203");
    EXPECT_EQ(client.finish(), 0);
  }
}

TEST_F(Lsp, ExitWithoutShutdownOrWithoutExitEndsWithOne) {
  m_client.initialize();
  EXPECT_EQ(m_client.finish(false), 1);
  t_client gone;
  gone.initialize();
  gone.close_input();
  EXPECT_EQ(gone.status(), 1);
}

}  // namespace
