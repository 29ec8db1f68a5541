// The catalogue: every message's parameters in both languages, the expansion
// of a text, the codes as written, and the language rule. Literals here are
// UTF-8; CP932 bytes are written as escapes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "messages/catalogue.h"
#include "support/language.h"

namespace m = n_messages;

namespace {

// The parameter names of a UTF-8 text, and whether every brace belongs to one.
std::vector<std::string> parameters(const std::string& text, bool& stray_brace) {
  std::vector<std::string> names;
  stray_brace = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') stray_brace = true;
    if (text[i] != '{') continue;
    std::size_t end = i + 1;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '_')) ++end;
    if (end == i + 1 || end == text.size() || text[end] != '}') {
      stray_brace = true;
      continue;
    }
    names.push_back(text.substr(i + 1, end - i - 1));
    i = end;
  }
  return names;
}

std::string expanded(m::e_message message, const std::vector<const char*>& arguments, m::e_language language,
                     m::e_charset charset = m::utf8) {
  char buffer[1024];
  {
    n_frame::t_buffer_stream out(buffer, sizeof buffer);
    m::expand(out, message, arguments.data(), static_cast<std::uint32_t>(arguments.size()), language, charset);
  }
  return buffer;
}

std::string expanded_text(const char* text, const char* reference, const std::vector<const char*>& arguments,
                          m::e_charset charset = m::utf8) {
  char buffer[256];
  {
    n_frame::t_buffer_stream out(buffer, sizeof buffer);
    m::expand_text(out, text, reference, charset, arguments.data(), static_cast<std::uint32_t>(arguments.size()));
  }
  return buffer;
}

TEST(Catalogue, EveryMessageHasItsTextsWithTheSameParametersInBothLanguages) {
  std::set<std::string> names;
  for (std::uint32_t i = 0; i < m::message_count; ++i) {
    auto message = static_cast<m::e_message>(i);
    SCOPED_TRACE(m::name(message));
    EXPECT_TRUE(names.insert(m::name(message)).second);
    std::string japanese = m::pattern(message, m::japanese, m::utf8);
    std::string english = m::pattern(message, m::english, m::utf8);
    ASSERT_FALSE(japanese.empty());
    ASSERT_FALSE(english.empty());
    bool stray_ja = false, stray_en = false;
    std::vector<std::string> in_japanese = parameters(japanese, stray_ja);
    std::vector<std::string> in_english = parameters(english, stray_en);
    EXPECT_FALSE(stray_ja) << japanese;
    EXPECT_FALSE(stray_en) << english;
    std::set<std::string> distinct(in_japanese.begin(), in_japanese.end());
    EXPECT_EQ(distinct, std::set<std::string>(in_english.begin(), in_english.end())) << japanese << " / " << english;
    EXPECT_LE(distinct.size(), m::t_arguments::k_most);
    // English is written in what CP932 holds too: its two forms are the same bytes.
    EXPECT_EQ(english, m::pattern(message, m::english, m::cp932));
    // The CP932 form of the Japanese text expands as its UTF-8 form does:
    // the same parameters in the same places.
    std::vector<const char*> markers = {"\x01", "\x02", "\x03", "\x04", "\x05", "\x06", "\x07", "\x08"};
    std::string utf8 = expanded(message, markers, m::japanese, m::utf8);
    std::string cp932 = expanded(message, markers, m::japanese, m::cp932);
    std::string utf8_marks, cp932_marks;
    for (char c : utf8) if (c >= 1 && c <= 8) utf8_marks += c;
    for (char c : cp932) if (c >= 1 && c <= 8) cp932_marks += c;
    EXPECT_EQ(utf8_marks, cp932_marks);
    EXPECT_EQ(utf8_marks.size(), in_japanese.size());
  }
}

TEST(Catalogue, JapaneseTextsComeInCp932AndUtf8) {
  EXPECT_STREQ(m::pattern(m::compile_finished, m::japanese, m::utf8), "== コンパイルを終了します ==");
  // コンパイル in CP932.
  EXPECT_EQ(std::string(m::pattern(m::compile_finished, m::japanese, m::cp932)).substr(3, 10),
            "\x83\x52\x83\x93\x83\x70\x83\x43\x83\x8B");
  EXPECT_STREQ(m::pattern(m::compile_finished, m::english), "== Compile finished ==");
}

TEST(Catalogue, ArgumentsGoToTheirNamesInEitherLanguage) {
  EXPECT_EQ(expanded(m::duplicate_label, {"pool", "2", "6"}, m::japanese),
            "ページで指定されているラベル（pool）は既に2ページ[6行目]で使用されています");
  EXPECT_EQ(expanded(m::duplicate_label, {"pool", "2", "6"}, m::english),
            "the label (pool) is already used on page 2 [line 6]");
  // A name used twice takes the same argument.
  EXPECT_EQ(expanded(m::runs_into_label, {"west"}, m::japanese),
            "次へのリンクがラベル（west）のページに続いています。物語の終わりなら$end、続けるなら@westと書いてください");
  struct {
    const char* text;
    const char* reference;
    std::vector<const char*> arguments;
    const char* wanted;
  } const cases[] = {
      // The reference's order of first appearance decides, not the text's.
      {"{b} before {a}", "{a}{b}{a}", {"A", "B"}, "B before A"},
      // A missing argument is nothing; one too many is not shown.
      {"[{a}|{b}]", "{a}{b}", {"A"}, "[A|]"},
      {"[{a}]", "{a}", {"A", "B"}, "[A]"},
      // Braces that hold no name are text.
      {"{} {A} {a", "{a}", {"x"}, "{} {A} {a"},
      {"", "", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expanded_text(c.text, c.reference, c.arguments), c.wanted) << c.text;
  // In CP932 the trail byte of ＋ (0x81 0x7B) is no brace.
  EXPECT_EQ(expanded_text("\x81{a}", "\x81{a}", {"X"}, m::cp932), "\x81{a}");
  EXPECT_EQ(expanded_text("\x81\x7B{a}", "{a}", {"X"}, m::cp932), "\x81\x7BX");
}

TEST(Catalogue, ArgumentsAreCopiedAndCut) {
  m::t_arguments arguments;
  std::string text = "label";
  arguments.add(text.c_str()).add(42u).add_hex(0x2014, 4).add_hex(0x1F332, 4).add_hex(0xA, 2);
  text = "changed";
  ASSERT_EQ(arguments.count(), 5u);
  EXPECT_STREQ(arguments.at(0), "label");
  EXPECT_STREQ(arguments.at(1), "42");
  EXPECT_STREQ(arguments.at(2), "2014");
  EXPECT_STREQ(arguments.at(3), "1F332");
  EXPECT_STREQ(arguments.at(4), "0A");
  EXPECT_STREQ(arguments.at(5), "");
  m::t_arguments full;
  std::string long_text(2000, 'a');
  full.add(long_text.c_str()).add("b");
  EXPECT_EQ(std::string(full.at(0)).size(), m::t_arguments::k_room - 1);
  EXPECT_EQ(full.count(), 1u);  // no room left for the second
}

TEST(Catalogue, CodesAreFoundAsWrittenAndTheNearestIsNamed) {
  m::e_message found = m::message_count;
  for (const char* written : {"YQ2031", "yq2031", "2031", "yQ2031"}) {
    EXPECT_TRUE(m::found_code(written, found)) << written;
    EXPECT_EQ(found, m::duplicate_label) << written;
  }
  for (const char* written : {"YQ203", "YQ20311", "YQ9999", "duplicate_label", "", "YQ"}) {
    EXPECT_FALSE(m::found_code(written, found)) << written;
  }
  char text[8];
  m::code_text(m::duplicate_label, text);
  EXPECT_STREQ(text, "YQ2031");
  struct {
    const char* written;
    m::e_message nearest;
  } const cases[] = {
      {"YQ2301", m::duplicate_label},   // two digits swapped
      {"YQ2131", m::duplicate_label},   // one changed
      {"YQ20311", m::duplicate_label},  // one added
      {"3203", m::label_not_in_chapter},
  };
  for (const auto& c : cases) EXPECT_EQ(m::nearest_code(c.written), c.nearest) << c.written;
}

TEST(Language, TheFirstLocaleVariableSetDecides) {
  const m::e_language ja = m::japanese, en = m::english;
  struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    m::e_language system;
    m::e_language wanted;
  } const cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", ja, en},
      {nullptr, nullptr, "ja_JP.UTF-8", en, ja},
      {nullptr, nullptr, "C", en, ja},
      {nullptr, nullptr, "C.UTF-8", en, ja},
      {nullptr, nullptr, "POSIX", en, ja},
      {nullptr, nullptr, "de_DE@euro", ja, en},
      {nullptr, nullptr, "ja", en, ja},
      // None set, or all empty: the system's.
      {nullptr, nullptr, nullptr, ja, ja},
      {nullptr, nullptr, nullptr, en, en},
      {"", "", "", en, en},
      // LC_ALL before LC_MESSAGES before LANG; an empty one is passed over.
      {"en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", ja, en},
      {"", "C", "en_US.UTF-8", en, ja},
      {nullptr, "fr_FR.UTF-8", "ja_JP.UTF-8", ja, en},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m::language_of(c.lc_all, c.lc_messages, c.lang, c.system), c.wanted)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(Language, TheOptionTakesJaOrEn) {
  m::e_language language = m::japanese;
  EXPECT_FALSE(m::parse_language_failed("en", language));
  EXPECT_EQ(language, m::english);
  EXPECT_FALSE(m::parse_language_failed("JA", language));
  EXPECT_EQ(language, m::japanese);
  for (const char* wrong : {"", "e", "english", "ja_JP", "fr"}) EXPECT_TRUE(m::parse_language_failed(wrong, language)) << wrong;
  EXPECT_TRUE(m::parse_language_failed(nullptr, language));
}

TEST(Language, TextsFollowTheLanguageOfEveryMessage) {
  {
    n_test::t_language_scope scope(m::english);
    EXPECT_STREQ(m::text(m::button_stop), "Stop");
    n_character::t_string line;
    m::t_arguments arguments;
    arguments.add("/b/x.yqtb");
    m::format(line, m::document_line, arguments, m::utf8);
    EXPECT_STREQ(line.text(), "YQTB file: (/b/x.yqtb)");
  }
  // 停止 in CP932.
  EXPECT_STREQ(m::text(m::button_stop), "\x92\xE2\x8E\x7E");
}

}  // namespace
