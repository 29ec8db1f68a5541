// The view of --play is what the site shows: for every page of a book that
// uses each rule (carried names, pictures and link texts, keep, monologue,
// the book's words, labels, jumps, choices, chapters, endings) the view,
// written as the page output writes it, is the page file byte for byte.
#include "compile_fixture.h"
#include "html/converter.h"
#include "html/page_view.h"
#include "support/file_bytes.h"

namespace {

const char k_template[] =
    "N=<!--yqtb_page_name-->|I=<!--yqtb_page_image-->|T=<!--yqtb_page_text-->|"
    "P=<!--yqtb_page_prev--><!--yqtb_page_prev_chapter-->|X=<!--yqtb_page_next--><!--yqtb_page_next_chapter-->|"
    "C=<!--yqtb_page_index_chapter-->|H=<!--yqtb_page_index-->\n";

const char k_book[] =
    "$chapter=一\n$name=アキ\n$image=a.png\n$speech_open=『\n$speech_close=』\nおはよう。\n\n"
    "$keep\n続き。\n@\n@side=寄り道\n\n"
    "$monologue=心\n$next=>>\n独り言。\n\n"
    ":side\n$keep\n脇道。\n@hall\n\n"
    ":hall\nどこへ？\n@end=終わる\n\n"
    "$name=ハル\n$prev=<<\nやあ。\n\n"
    ":end\n$end\n$image=b.png\nおしまい。\n@hall=戻る\n\n"
    "$chapter=二\n$keep\n二章。\n\n"
    "最後。\n";

// A link as the page output writes it.
std::string anchor(const QTBpageView::t_link& link, const QTBbook& book) {
  std::string text = link.text;
  switch (link.kind) {
    case QTBpageView::t_link::previous_chapter:
    case QTBpageView::t_link::next_chapter:
    case QTBpageView::t_link::chapter_start:
      return std::string("<a href=\"") + QTBhtmlConverter::chapter_file_name(book.page(link.target - 1).chapter) +
             "\" target=\"_parent\">" + text + "</a>";
    case QTBpageView::t_link::cover: return "<a href=\"../index.html\" target=\"_parent\">" + text + "</a>";
    default: return std::string("<a href=\"") + QTBhtmlConverter::page_file_name(link.target) + "\">" + text + "</a>";
  }
}

// The text fragment of page number of the view's run: its lines, then its choices.
std::string fragment(const QTBpageView& view, const QTBbook& book, QTBpageTexts& texts, std::uint32_t number) {
  n_frame::t_array_output bytes;
  {
    n_frame::t_text_stream out(&bytes);
    EXPECT_FALSE(view.write_text_failed(out, texts, number));
  }
  std::string text(reinterpret_cast<const char*>(bytes.bytes().buffer()), bytes.bytes().count());
  text.pop_back();
  text = n_test::replace_all(text, "\n", "<br>\r\n");
  const QTBpage& page = book.page(number - 1);
  const QTBchapter& chapter = *book.chapters[page.chapter - 1];
  for (std::uint32_t i = 0; i < page.choice_count(); ++i) {
    text += std::string("<br>\r\n<a href=\"") +
            QTBhtmlConverter::page_file_name(chapter.labels.find_label(page.choice_label(i).chars())) + "\">" +
            page.choice_caption(i).chars() + "</a>";
  }
  return text;
}

class PageView : public t_compile_test {
 protected:
  void SetUp() override {
    t_compile_test::SetUp();
    write_file("template_page.html", k_template);
    write_file("template_menu.html", "<!--yqtb_menu-->\n");
    write_file("template_chapter.html", "<!--yqtb_chapter_page-->\n");
    write_file("template_top.html", "cover\n");
    write_file("a.png", "a");
    write_file("b.png", "b");
  }
};

TEST_F(PageView, EveryPageIsWhatTheSiteShows) {
  compile(k_book);
  ASSERT_GE(host.compile_status(), 0) << host.lines.back();
  const QTBbook& book = *host.compiler()->book();
  ASSERT_EQ(book.page_count(), 9u);
  QTBpageView view;
  for (std::uint32_t number = 1; number <= book.page_count(); ++number) {
    SCOPED_TRACE(number);
    ASSERT_FALSE(view.view_failed(book, number));
    std::string shown = std::string("N=") + view.name() + "|I=";
    shown += *view.image() ? std::string("<img src=\"") + view.image() + "\">" : "<!--yqtb_page_image-->";
    shown += "|T=";
    for (std::uint32_t p = view.first_shown(); p <= number; ++p) {
      if (p > view.first_shown()) shown += "<br>\r\n";
      shown += fragment(view, book, *host.compiler(), p);
    }
    std::string previous = "<!--yqtb_page_prev--><!--yqtb_page_prev_chapter-->";
    std::string next = "<!--yqtb_page_next--><!--yqtb_page_next_chapter-->";
    std::string start, cover;
    for (std::uint32_t i = 0; i < view.links().count(); ++i) {
      const QTBpageView::t_link& link = view.links()[i];
      std::string written = anchor(link, book);
      switch (link.kind) {
        case QTBpageView::t_link::previous: previous = written + "<!--yqtb_page_prev_chapter-->"; break;
        case QTBpageView::t_link::previous_chapter: previous = "<!--yqtb_page_prev-->" + written; break;
        case QTBpageView::t_link::next: next = written + "<!--yqtb_page_next_chapter-->"; break;
        case QTBpageView::t_link::next_chapter: next = "<!--yqtb_page_next-->" + written; break;
        case QTBpageView::t_link::chapter_start: start = written; break;
        case QTBpageView::t_link::cover: cover = written; break;
        case QTBpageView::t_link::choice: break;
      }
    }
    shown += "|P=" + previous + "|X=" + next + "|C=" + start + "|H=" + cover + "\n";
    EXPECT_EQ(shown, page(number));
  }
}

// Where the story ends, and what the view offers there.
TEST_F(PageView, EndingsAndTheLinksInTheirOrder) {
  compile(k_book);
  const QTBbook& book = *host.compiler()->book();
  QTBpageView view;
  const struct {
    std::uint32_t page;
    bool ending;
    std::vector<QTBpageView::t_link::e_kind> kinds;
  } cases[] = {
      {2, false, {QTBpageView::t_link::choice, QTBpageView::t_link::next, QTBpageView::t_link::previous,
                  QTBpageView::t_link::chapter_start, QTBpageView::t_link::cover}},
      {7, true, {QTBpageView::t_link::choice, QTBpageView::t_link::chapter_start, QTBpageView::t_link::cover}},
      {8, false, {QTBpageView::t_link::next, QTBpageView::t_link::previous_chapter, QTBpageView::t_link::chapter_start,
                  QTBpageView::t_link::cover}},
      // The last page ends the story without $end.
      {9, true, {QTBpageView::t_link::previous, QTBpageView::t_link::chapter_start, QTBpageView::t_link::cover}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_FALSE(view.view_failed(book, c.page));
    EXPECT_EQ(view.ending(), c.ending);
    std::vector<QTBpageView::t_link::e_kind> kinds;
    for (std::uint32_t i = 0; i < view.links().count(); ++i) kinds.push_back(view.links()[i].kind);
    EXPECT_EQ(kinds, c.kinds);
  }
  EXPECT_TRUE(view.view_failed(book, 0));
  EXPECT_TRUE(view.view_failed(book, 10));
}

}  // namespace
