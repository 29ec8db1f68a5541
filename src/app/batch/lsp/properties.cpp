// The notes on the properties of the vocabulary, as the format guide has them.
#include "app/batch/lsp/properties.h"

namespace n_app::n_batch::n_lsp {

const t_property_note g_property_notes[] = {
    {"chapter", "そのページ", "新しいチャプターを始める。値はメニューの題", "なし",
     "the page", "starts a new chapter; the value is its menu title", "none"},
    {"chapter_icon", "チャプターの最初のページ", "メニューの題の上の画像（コピーされる）", "なし",
     "first page of a chapter", "picture above the chapter's title in the menus (copied)", "none"},
    {"index", "引き継ぎ", "表紙へのリンクの文字", "[表紙へ]",
     "carried", "text of the link to the cover", "[表紙へ]"},
    {"index_chapter", "引き継ぎ", "章の最初へのリンクの文字", "[章の最初へ]",
     "carried", "text of the link to the chapter's start", "[章の最初へ]"},
    {"prev", "引き継ぎ", "前のページへのリンクの文字", "[前へ]",
     "carried", "text of the link to the previous page", "[前へ]"},
    {"next", "引き継ぎ", "次のページへのリンクの文字", "[次へ]",
     "carried", "text of the link to the next page", "[次へ]"},
    {"prev_chapter", "引き継ぎ", "前のチャプターへのリンク（章の最初のページ）", "[前の章へ]",
     "carried", "link to the previous chapter (a chapter's first page)", "[前の章へ]"},
    {"next_chapter", "引き継ぎ", "次のチャプターへのリンク（章の最後のページ）", "[次の章へ]",
     "carried", "link to the next chapter (a chapter's last page)", "[次の章へ]"},
    {"name", "引き継ぎ（章の最初とラベルのあるページで空に戻る）", "話し手の名前。本文が「」で囲まれる", "空",
     "carried; empty again at a chapter's start and on labelled pages", "the speaker; text in 「」", "empty"},
    {"monologue", "そのページ", "名前の欄に出す文字。本文が（）で囲まれる", "なし",
     "the page", "shown as the name; text in （）", "none"},
    {"keep", "そのページ", "前のページの本文を残して続ける", "なし",
     "the page", "keeps the previous pages' text and adds this one", "none"},
    {"image", "引き継ぎ（name と同じ）", "ページの画像（宣言したページでコピー）", "空",
     "carried like name", "the page's picture (copied where declared)", "empty"},
    {"template", "引き継ぎ（name と同じ）", "ページテンプレートのファイル", "template_page.html",
     "carried like name", "the page template's file", "template_page.html"},
    {"page", "そのページ", "メニューの項目。空ならメニューに出ない", "「ページ」と番号",
     "the page", "menu entry; empty leaves the page out of the menu", "\"ページ\" and the number"},
    {"end", "そのページ", "物語の終わり。「次へ」「次の章へ」のリンクが付かず、ジャンプは使われない", "なし",
     "the page", "the story ends here: no next link of either kind, the jump is not used", "none"},
    // The book's own words, read from its first page.
    {"speech_open", "最初のページ（本全体）", "名前のあるページの本文の前のかっこ", "「",
     "the first page (the whole book)", "the bracket before a named page's text", "「"},
    {"speech_close", "最初のページ（本全体）", "名前のあるページの本文の後のかっこ", "」",
     "the first page (the whole book)", "the bracket after a named page's text", "」"},
    {"monologue_open", "最初のページ（本全体）", "独白の本文の前のかっこ", "（",
     "the first page (the whole book)", "the bracket before a monologue's text", "（"},
    {"monologue_close", "最初のページ（本全体）", "独白の本文の後のかっこ", "）",
     "the first page (the whole book)", "the bracket after a monologue's text", "）"},
    {"menu_index", "最初のページ（本全体）", "メニューの表紙へのリンクの文字", "[表紙へ]",
     "the first page (the whole book)", "text of the menus' link to the cover", "[表紙へ]"},
    {"menu_page", "最初のページ（本全体）", "ページのメニューの項目（{n} に番号）", "「ページ」と番号",
     "the first page (the whole book)", "a page's menu entry ({n}: its number)", "\"ページ\" and the number"},
    {"menu_chapter", "最初のページ（本全体）", "チャプターの題がないときの題（{n} に番号）", "「チャプター」と番号",
     "the first page (the whole book)", "an untitled chapter's title ({n}: its number)", "\"チャプター\" and the number"},
};

const std::uint32_t g_property_note_count = sizeof g_property_notes / sizeof g_property_notes[0];

const t_property_note* property_note(std::string_view name) {
  for (const t_property_note& note : g_property_notes) {
    if (name == note.name) return &note;
  }
  return nullptr;
}

}  // namespace n_app::n_batch::n_lsp
