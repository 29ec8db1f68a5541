// A UTF-8 book carries every character its author typed to its site, byte
// for byte: in every place a book holds text, in its labels and in the names
// of its pictures, icons and templates, on the console, in the editor form
// and in the map. Literals stay UTF-8: the book, its site and the program's
// output are UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/hostile/support.h"

namespace {

namespace fs = std::filesystem;
using n_hostile::read_bytes;
using n_hostile::run;
using n_hostile::t_run;
using n_hostile::write_bytes;

std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct t_character {
  const char* title;
  std::string text;
};

// What CP932 lacks or maps to another character, and a little of every script.
const t_character k_characters[] = {
    {"wave dash", u8(u8"\u301C")},
    {"double vertical line", u8(u8"\u2016")},
    {"minus sign", u8(u8"\u2212")},
    {"cent sign", u8(u8"\u00A2")},
    {"pound sign", u8(u8"\u00A3")},
    {"not sign", u8(u8"\u00AC")},
    {"em dash", u8(u8"\u2014")},
    {"yen sign", u8(u8"\u00A5100")},
    {"overline", u8(u8"\u203E")},
    {"Latin-1", u8(u8"caf\u00E9 \u00F1")},
    {"Greek with an accent", u8(u8"\u03A9\u03BC\u03AD\u03B3\u03B1")},
    {"CJK beyond the BMP", u8(u8"\U00020B9F")},
    {"emoji ZWJ sequence", u8(u8"\U0001F468\u200D\U0001F469\u200D\U0001F467")},
    {"emoji variation selector", u8(u8"\u2764\uFE0F")},
    {"ideographic variation selector", u8(u8"\u845B\U000E0100")},
    {"flag of tag characters", u8(u8"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")},
    {"combining mark", u8(u8"e\u0301")},
    {"Hangul", u8(u8"\uD55C\uAD6D\uC5B4")},
    {"Arabic", u8(u8"\u0627\u0644\u0639\u0631\u0628\u064A\u0629")},
    {"private use", u8(u8"\uE000\uE757")},
    {"Japanese with 0x5C trail bytes", u8(u8"\u8868\u30BD")},
};

const std::string k_markers =
    "name=<!--yqtb_page_name-->|text=<!--yqtb_page_text-->|image=<!--yqtb_page_image-->|"
    "prev=<!--yqtb_page_prev--><!--yqtb_page_prev_chapter-->|next=<!--yqtb_page_next--><!--yqtb_page_next_chapter-->|"
    "index=<!--yqtb_page_index--><!--yqtb_page_index_chapter-->";

// One chapter of three pages per character, which holds it in every place.
std::string chapter_of(const std::string& c) {
  return u8(u8"$chapter=章") + c + u8(u8"\n$chapter_icon=icon") + c + u8(u8".png\n$name=名") + c +
         u8(u8"\n$image=絵") + c + u8(u8".png\n$template=型") + c + u8(u8".html\n$index=表紙") + c +
         u8(u8"\n$index_chapter=章頭") + c + u8(u8"\n$next=次") + c + u8(u8"\n$prev=前") + c +
         u8(u8"\n$prev_chapter=前章") + c + u8(u8"\n$next_chapter=次章") + c + u8(u8"\n$page=頁") + c +
         u8(u8"\n$注") + c + u8(u8"=1\n文") + c + u8(u8"\n@札") + c + u8(u8"=選") + c + u8(u8"\n@札") + c +
         u8(u8"\n\n:札") + c + u8(u8"\n$monologue=独") + c + u8(u8"\n独白") + c + u8(u8"\n\n第三") + c + "\n\n";
}

// The line of the unknown property in chapter i (from 0): 13 lines into its 23.
int property_line(std::size_t i) { return static_cast<int>(23 * i + 13); }

std::string page_name(std::size_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "html/page%08zu.html", n);
  return name;
}

class Characters : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_book);
    std::string book = "\xEF\xBB\xBF";
    for (const t_character& c : k_characters) {
      book += chapter_of(c.text);
      write_bytes(m_book / (u8(u8"絵") + c.text + ".png"), "picture " + c.text);
      write_bytes(m_book / ("icon" + c.text + ".png"), "icon " + c.text);
      write_bytes(m_book / (u8(u8"型") + c.text + ".html"), u8(u8"<meta charset=\"UTF-8\">型") + c.text + "|" + k_markers);
    }
    write_bytes(m_book / "book.yqtb", book);
    write_bytes(m_book / "template_page.html", "<meta charset=\"UTF-8\">default|" + k_markers);
    write_bytes(m_book / "template_menu.html", "<meta charset=\"UTF-8\"><!--yqtb_menu-->|<!--yqtb_menu_index-->");
    write_bytes(m_book / "template_chapter.html", "<!--yqtb_chapter_menu--><!--yqtb_chapter_page-->");
    write_bytes(m_book / "template_top.html", "<meta charset=\"UTF-8\">cover");
  }

  t_temp_folder m_temp{"yqtb-characters"};
  fs::path m_dir = m_temp.path();
  fs::path m_book = m_dir / "book";
};

// The site holds the UTF-8 bytes of the source wherever the book put them:
// with the pages written by the compile's thread and by page writers.
TEST_F(Characters, EveryPlaceOfTheSiteHoldsWhatTheAuthorTyped) {
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    fs::remove_all(m_book / "output");
    t_run compiled = run({YQTBC, "--jobs", jobs, (m_book / "book.yqtb").string()}, m_dir);
    ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
    const fs::path site = m_book / "output";
    const std::size_t chapters = std::size(k_characters);
    for (std::size_t i = 0; i < chapters; ++i) {
      const std::string& c = k_characters[i].text;
      SCOPED_TRACE(k_characters[i].title);
      std::string first = read_bytes(site / page_name(3 * i + 1));
      std::string second = read_bytes(site / page_name(3 * i + 2));
      std::string third = read_bytes(site / page_name(3 * i + 3));
      char menu_name[32];
      std::snprintf(menu_name, sizeof menu_name, "html/menu%04zu.html", i + 1);
      std::string menu = read_bytes(site / menu_name);
      const std::vector<std::pair<const std::string*, std::string>> fragments = {
          {&first, u8(u8"型") + c + "|"},
          {&first, u8(u8"name=名") + c + "|"},
          {&first, u8(u8"text=「文") + c + u8(u8"」<br>\r\n<a href=\"") + page_name(3 * i + 2).substr(5) + "\">" +
                       u8(u8"選") + c + "</a>|"},
          {&first, u8(u8"<img src=\"絵") + c + ".png\">"},
          {&first, u8(u8"\">次") + c + "</a>"},
          {&first, u8(u8"\">表紙") + c + "</a>"},
          {&first, u8(u8"\">章頭") + c + "</a>"},
          {&second, u8(u8"default|name=独") + c + "|"},
          {&second, u8(u8"text=（独白") + c + u8(u8"）|")},
          {&third, u8(u8"text=第三") + c + "|"},
          {&third, u8(u8"\">前") + c + "</a>"},
          {&menu, u8(u8"章") + c + "</a>"},
          {&menu, u8(u8"<img src=\"icon") + c + ".png\">"},
          {&menu, u8(u8"\">頁") + c + "</a>"},
      };
      for (const auto& [file, fragment] : fragments) {
        EXPECT_NE(file->find(fragment), std::string::npos) << fragment;
      }
      if (i > 0) {
        EXPECT_NE(first.find(u8(u8"\">前章") + c + "</a>"), std::string::npos);
      }
      if (i + 1 < chapters) {
        EXPECT_NE(third.find(u8(u8"\">次章") + c + "</a>"), std::string::npos);
      }
      EXPECT_EQ(read_bytes(site / "html" / (u8(u8"絵") + c + ".png")), "picture " + c);
      EXPECT_EQ(read_bytes(site / "html" / ("icon" + c + ".png")), "icon " + c);
      char line[16];
      std::snprintf(line, sizeof line, "%05d", property_line(i));
      EXPECT_TRUE(n_hostile::has_line(compiled.out, u8(u8"警告[") + line + u8(u8"行目]：[注") + c +
                                                        u8(u8"] このコンパイラでは認識されないプロパティがあります")))
          << compiled.out;
    }
  }
}

// The editor form and the map name them as the book does.
TEST_F(Characters, EditorFormAndMapShowThemToo) {
  t_run editor = run({YQTBC, "--diagnostics=editor", "--map", "story.dot", "book.yqtb"}, m_book);
  ASSERT_EQ(editor.status, 0) << editor.out << editor.err;
  std::string map = read_bytes(m_book / "story.dot");
  for (std::size_t i = 0; i < std::size(k_characters); ++i) {
    const std::string& c = k_characters[i].text;
    SCOPED_TRACE(k_characters[i].title);
    EXPECT_TRUE(n_hostile::has_line(editor.out, "book.yqtb:" + std::to_string(property_line(i)) + u8(u8":1: warning: [注") +
                                                    c + u8(u8"] このコンパイラでは認識されないプロパティがあります [YQ2014]")));
    EXPECT_NE(map.find(u8(u8":札") + c), std::string::npos);
    EXPECT_NE(map.find(u8(u8"選") + c), std::string::npos);
  }
}

}  // namespace
