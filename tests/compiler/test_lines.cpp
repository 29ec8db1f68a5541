// Tests of parse_lines and the piece splitter.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/lines.h"

using n_compiler::t_line;

namespace {

std::string text(const t_line& line) { return line.text ? std::string(line.text, line.length) : std::string(); }

// Every call of the three roles and every question to the monitor, in order.
struct l_log {
  std::vector<std::string> events;
  void add(const std::string& e) { events.push_back(e); }
  std::string joined() const {
    std::string out;
    for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
    return out;
  }
};

class t_script_monitor : public QTBmonitor {
 public:
  t_script_monitor(l_log& log, unsigned abort_from) : m_log(log), m_abort_from(abort_from) {}
  // The question is logged before it is answered, so the log shows where parse_lines asks. From
  // the k-th question on the answer stays yes.
  bool aborted() override {
    m_log.add("?");
    ++m_asked;
    return m_abort_from != 0 && m_asked >= m_abort_from;
  }

 private:
  l_log& m_log;
  unsigned m_abort_from;  // 0: never; k: from the k-th question on
  unsigned m_asked = 0;
};

class t_script_source : public n_compiler::t_line_source {
 public:
  t_script_source(l_log& log, std::vector<const char*> lines) : m_log(log), m_lines(std::move(lines)) {}
  bool prepare_ends = false;  // answer for the preparing call
  bool next_line(t_line* line, QTBmonitor*) override {
    if (!line) {
      m_log.add(std::string("src(-)=") + (prepare_ends ? "1" : "0"));
      return prepare_ends;
    }
    bool end = m_next >= m_lines.size();
    if (!end) {
      m_buffer = m_lines[m_next++];
      line->text = m_buffer.data();
      line->length = static_cast<std::uint32_t>(m_buffer.size());
    }
    m_log.add("src#" + std::to_string(line->number) + "=" + (end ? "1" : "0"));
    return end;
  }

 private:
  l_log& m_log;
  std::vector<const char*> m_lines;
  std::size_t m_next = 0;
  std::string m_buffer;  // the line given last
};

class t_script_splitter : public n_compiler::t_piece_splitter {
 public:
  explicit t_script_splitter(l_log* log) : m_log(log) {}
  // The length for each index; beyond the table, 0.
  std::vector<std::uint32_t> lengths{1, UINT32_MAX};
  std::vector<std::string> classified;  // "index:rest of the line" per call

  t_line* next_piece(t_line* line, QTBmonitor* monitor) override {
    t_line* piece = t_piece_splitter::next_piece(line, monitor);
    if (m_log) m_log->add(!line ? "reset" : piece ? "piece(" + text(*piece) + ")" : "piece(-)");
    return piece;
  }
  void begin(QTBmonitor* monitor) override {
    if (m_log) m_log->add("begin");
    t_piece_splitter::begin(monitor);
  }
  std::uint32_t classify(const t_line& line, std::uint32_t index) override {
    classified.push_back(std::to_string(index) + ":" + text(line));
    return index < lengths.size() ? lengths[index] : 0;
  }

 private:
  l_log* m_log;
};

class t_script_handler : public n_compiler::t_piece_handler {
 public:
  explicit t_script_handler(l_log& log) : m_log(log) {}
  std::string fail_on;        // handle_piece answers none for this piece text ("-": the end of a line)
  bool start_fails = false;   // end_of_document(none) answers none
  t_line state;

  t_line* handle_piece(t_line* s, QTBmonitor*, t_line* piece) override {
    std::string what = piece ? text(*piece) + "#" + std::to_string(piece->number) : "-";
    m_log.add("h(" + what + ")");
    EXPECT_EQ(s, &state);
    if (piece) {
      EXPECT_EQ(piece->number, s->number);
    }
    if (what == fail_on || (!piece && fail_on == "-")) return nullptr;
    return s;
  }
  t_line* end_of_document(t_line* s, QTBmonitor*) override {
    m_log.add(s ? "eod#" + std::to_string(s->number) : "eod(-)");
    if (!s && start_fails) return nullptr;
    return s ? nullptr : &state;
  }

 private:
  l_log& m_log;
};

struct l_run {
  // The log has to be declared first: members are built in this order, and the three below take a
  // reference or pointer to it.
  l_log log;
  t_script_handler handler{log};
  t_script_source source;
  t_script_splitter splitter{&log};
  t_line* result = nullptr;
  explicit l_run(std::vector<const char*> lines) : source(log, std::move(lines)) {}
  void go(unsigned abort_from, bool with_monitor = true) {
    t_script_monitor monitor(log, abort_from);
    result = n_compiler::parse_lines(&handler, &source, &splitter, with_monitor ? &monitor : nullptr);
  }
};

const std::vector<const char*> k_document = {"$ab", ""};
// Each question mark is one question to the monitor. The empty second line still gets a reset and
// an end-of-line call, and the third read reports the end of the input.
const std::string k_full =
    "src(-)=0 ? begin ? eod(-) ? "
    "src#1=0 ? reset ? piece($) ? h($#1) piece(ab) ? h(ab#1) piece(-) ? h(-) "
    "src#2=0 ? reset ? piece(-) ? h(-) "
    "src#3=1 ? eod#3";

TEST(ParseLines, CallOrder) {
  l_run run(k_document);
  run.go(0);
  EXPECT_EQ(run.log.joined(), k_full);
  EXPECT_EQ(run.result, &run.handler.state);
  EXPECT_EQ(run.handler.state.number, 3u);  // one past the last line

  l_run quiet(k_document);
  quiet.go(0, false);
  std::string without = k_full;
  // Each question is removed with the space before it, which leaves the log of a run that has no
  // monitor.
  for (std::size_t at; (at = without.find(" ?")) != std::string::npos;) without.erase(at, 2);
  EXPECT_EQ(quiet.log.joined(), without);
}

// A monitor that answers yes from its k-th question on, for every k.
TEST(ParseLines, AbortChecks) {
  std::vector<std::string> full;
  std::istringstream words(k_full);
  // Splitting at spaces works because no event contains one.
  for (std::string w; words >> w;) full.push_back(w);
  unsigned questions = 0;
  for (const auto& w : full) questions += w == "?";
  ASSERT_EQ(questions, 12u);

  for (unsigned k = 1; k <= questions; ++k) {
    std::vector<std::string> expected;
    unsigned seen = 0;
    std::size_t i = 0;
    // Copies the full log up to and including the k-th question, where the monitor first says yes.
    for (; i < full.size() && seen < k; ++i) {
      expected.push_back(full[i]);
      seen += full[i] == "?";
    }
    // What preceded the k-th question decides the rest.
    const std::string& before = expected[expected.size() - 2];
    bool loop_read = before.rfind("src#", 0) == 0;
    bool keeps_state = loop_read;  // leaving the loop keeps the state; elsewhere none
    // For k = 4 the event before is src#1=0: reading stops, the monitor is asked once more, and
    // the finishing call is left out. For k = 12 it is src#3=1, whose question is already the one
    // before finishing, so no other follows.
    if (loop_read && before.back() == '0') expected.push_back("?");  // asked again before finishing
    l_run run(k_document);
    run.go(k);
    std::string want;
    for (const auto& e : expected) want += (want.empty() ? "" : " ") + e;
    EXPECT_EQ(run.log.joined(), want) << "k = " << k;
    EXPECT_EQ(run.result, keeps_state ? &run.handler.state : nullptr) << "k = " << k;
  }
}

TEST(ParseLines, EarlyEnds) {
  struct l_case {
    const char* title;
    std::function<void(l_run&)> arrange;
    std::string log;
  } cases[] = {
      {"input ends while preparing", [](l_run& r) { r.source.prepare_ends = true; }, "src(-)=1"},
      {"start refused", [](l_run& r) { r.handler.start_fails = true; }, "src(-)=0 begin eod(-)"},
      {"piece refused mid-line", [](l_run& r) { r.handler.fail_on = "$#1"; },
       "src(-)=0 begin eod(-) src#1=0 reset piece($) h($#1)"},
      {"end of line refused", [](l_run& r) { r.handler.fail_on = "-"; },
       "src(-)=0 begin eod(-) src#1=0 reset piece($) h($#1) piece(ab) h(ab#1) piece(-) h(-)"},
  };
  for (auto& c : cases) {
    l_run run(k_document);
    // The refusal is set after the run is built and before it starts, as the members must exist
    // first.
    c.arrange(run);
    run.go(0, false);
    EXPECT_EQ(run.log.joined(), c.log) << c.title;
    // Each refusal, and an input that ends while preparing, gives no state and no finishing call.
    EXPECT_EQ(run.result, nullptr) << c.title;
  }

  // An input without lines is different from one that ends while preparing: the document is
  // started and finished, and the state is kept with number 1.
  l_run empty({});
  empty.go(0, false);
  EXPECT_EQ(empty.log.joined(), "src(-)=0 begin eod(-) src#1=1 eod#1");
  EXPECT_EQ(empty.result, &empty.handler.state);
}

TEST(PieceSplitter, NextPieceFollowsClassify) {
  struct l_case {
    const char* line;
    std::vector<std::uint32_t> lengths;
    std::vector<std::string> pieces;
    std::string rest;
    std::vector<std::string> classified;
  } cases[] = {
      {"abc", {1, 1, 1, 1}, {"a", "b", "c"}, "", {"0:abc", "1:bc", "2:c"}},
      {"abc", {UINT32_MAX, UINT32_MAX}, {"abc"}, "", {"0:abc"}},
      {"abc", {0}, {}, "abc", {"0:abc"}},
      {"$x=1", {1, UINT32_MAX}, {"$", "x=1"}, "", {"0:$x=1", "1:x=1"}},
      {"abcd", {2}, {"ab"}, "cd", {"0:abcd", "1:cd"}},
      {"ab", {5}, {"ab"}, "", {"0:ab"}},
      {"", {1}, {}, "", {}},
  };
  for (const auto& c : cases) {
    t_script_splitter splitter(nullptr);
    splitter.lengths = c.lengths;
    t_line line;
    std::string bytes = c.line;
    line.text = bytes.data();
    line.length = static_cast<std::uint32_t>(bytes.size());
    line.number = 7;
    EXPECT_EQ(splitter.next_piece(nullptr, nullptr), nullptr);
    std::vector<std::string> pieces;
    for (int guard = 0; guard < 10; ++guard) {
      t_line* piece = splitter.next_piece(&line, nullptr);
      if (!piece) break;
      EXPECT_EQ(piece, &splitter.piece());
      pieces.push_back(text(*piece));
    }
    EXPECT_EQ(pieces, c.pieces) << c.line;
    EXPECT_EQ(text(line), c.rest) << c.line;
    EXPECT_EQ(splitter.classified, c.classified) << c.line;
    EXPECT_EQ(splitter.piece_index(), c.classified.size()) << c.line;
    EXPECT_EQ(splitter.next_piece(nullptr, nullptr), nullptr);
    EXPECT_EQ(splitter.piece_index(), 0u);
  }

  t_script_splitter splitter(nullptr);
  t_line never_assigned;
  EXPECT_EQ(splitter.next_piece(&never_assigned, nullptr), nullptr);
  EXPECT_TRUE(splitter.classified.empty());
}

}  // namespace
