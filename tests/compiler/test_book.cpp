// Tests of the book model: pages, chapters and labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/book.h"

using n_memory::t_allocator;

namespace {

std::string text(const QTBtext& s) { return s.text(); }

// A draft of a page with label (none: no label) on line.
void draft_of(QTBpageDraft& draft, const char* label = nullptr, std::uint32_t line = 1) {
  draft.clear();
  draft.first_line = line;
  if (label) draft.label.assign(label);
}

class Book : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(book.create()); }
  void TearDown() override { t_allocator::fail_nth(0); }
  // Adds a page with label; its number.
  std::uint32_t add(const char* label = nullptr) {
    draft_of(draft, label);
    std::uint32_t earlier = 0;
    EXPECT_FALSE(book->add_page(draft, earlier));
    return book->page_count();
  }
  QTBbook::t_pointer book;
  QTBpageDraft draft;
};

// add_label answers 0 for a new label and the page already held for a known one. The second
// "hall", for page 5, answers 1, and the third, for page 4, still answers 1, so page 5 did not
// take the entry.
TEST(LabelIndex, NeverReplacesAndIgnoresEmptyLabels) {
  QTBlabelIndex labels;
  struct l_step {
    const char* label;
    unsigned page;
    unsigned answer;
  } steps[] = {
      {"hall", 1, 0}, {"hall", 5, 1}, {"Hall", 2, 0}, {"left", 3, 0}, {"hall", 4, 1}, {"", 6, 0}, {nullptr, 7, 0},
  };
  for (const auto& s : steps) EXPECT_EQ(labels.add_label(s.label, s.page), s.answer) << (s.label ? s.label : "-");
  EXPECT_EQ(labels.find_label("hall"), 1u);
  EXPECT_EQ(labels.find_label("Hall"), 2u);
  EXPECT_EQ(labels.find_label("left"), 3u);
  EXPECT_EQ(labels.find_label("right"), 0u);
  // Zero means "no such page", which works because page numbers start at 1.
  EXPECT_EQ(labels.find_label(""), 0u);
  EXPECT_EQ(labels.find_label(nullptr), 0u);
}

TEST_F(Book, LabelsAgreeingInTheirFirst255BytesAreOneKey) {
  std::string first(300, 'x');
  std::string second = std::string(255, 'x') + std::string(45, 'y');
  unsigned earlier = 99;
  draft_of(draft, first.c_str());
  EXPECT_FALSE(book->add_page(draft, earlier));
  EXPECT_EQ(earlier, 0u);
  draft_of(draft, second.c_str());
  EXPECT_FALSE(book->add_page(draft, earlier));
  EXPECT_EQ(earlier, 1u);
  EXPECT_EQ(book->page(1).number, 2u);
  EXPECT_EQ(text(book->page(1).label()), second);  // the page keeps its own text
  EXPECT_EQ(book->labels.find_label(second.c_str()), 1u);
  EXPECT_EQ(book->labels.find_label(std::string(255, 'x').c_str()), 1u);
  EXPECT_EQ(book->labels.find_label(std::string(254, 'x').c_str()), 0u);
}

TEST_F(Book, PagesAreNumberedConsecutivelyAndStayWhereTheyAre) {
  const char* labels[] = {nullptr, "a", "a", nullptr, "b"};
  unsigned expected_earlier[] = {0, 0, 2, 0, 0};
  for (unsigned i = 0; i < 5; ++i) {
    draft_of(draft, labels[i]);
    unsigned earlier = 99;
    ASSERT_FALSE(book->add_page(draft, earlier));
    EXPECT_EQ(book->page(i).number, i + 1);
    EXPECT_EQ(earlier, expected_earlier[i]) << i;
  }
  EXPECT_EQ(book->page_count(), 5u);
  EXPECT_EQ(book->labels.find_label("a"), 2u);
  EXPECT_EQ(book->labels.find_label("b"), 5u);
  // Across the table's blocks no page moves.
  const QTBpage* first = &book->page(0);
  for (unsigned i = 5; i < 10000; ++i) add();
  EXPECT_EQ(&book->page(0), first);
  for (unsigned i = 0; i < 10000; ++i) ASSERT_EQ(book->page(i).number, i + 1);
}

TEST_F(Book, APageKeepsWhatItsDraftHeld) {
  draft_of(draft, "hall", 7);
  draft.label_line = 8;
  draft.jump.assign("out");
  draft.jump_declared = true;
  draft.jump_line = 9;
  draft.text_lines = 3;
  draft.start = 100;
  draft.end = 160;
  ASSERT_FALSE(draft.properties.store_failed("name", "Aki"));
  ASSERT_FALSE(draft.properties.store_failed("image", ""));
  draft.add_choice("left", "Go left", 11);
  draft.add_choice("right", "", 12);
  unsigned earlier = 99;
  ASSERT_FALSE(book->add_page(draft, earlier));
  // The draft goes on to the next page; the book keeps its own copy.
  draft_of(draft);
  ASSERT_FALSE(book->add_page(draft, earlier));

  const QTBpage& page = book->page(0);
  EXPECT_EQ(page.first_line, 7u);
  EXPECT_EQ(page.label_line, 8u);
  EXPECT_EQ(text(page.label()), "hall");
  EXPECT_TRUE(page.has_label());
  EXPECT_TRUE(page.jump_declared);
  EXPECT_EQ(text(page.jump()), "out");
  EXPECT_EQ(page.jump_line, 9u);
  EXPECT_EQ(page.text_lines, 3u);
  EXPECT_EQ(page.start, 100u);
  EXPECT_EQ(page.length, 60u);
  QTBpageProperties own = page.properties();
  ASSERT_EQ(own.count(), 2u);
  EXPECT_STREQ(own.name(0), "name");
  EXPECT_STREQ(own.value(0), "Aki");
  EXPECT_STREQ(own.name(1), "image");
  EXPECT_STREQ(own.value(1), "");
  EXPECT_EQ(text(own.find_child("name")->value()), "Aki");
  EXPECT_TRUE(own.find_child("image") != nullptr);
  EXPECT_FALSE(own.find_child("Name"));
  ASSERT_EQ(page.choice_count(), 2u);
  EXPECT_EQ(text(page.choice_label(0)), "left");
  EXPECT_EQ(text(page.choice_caption(0)), "Go left");
  EXPECT_EQ(text(page.choice_label(1)), "right");
  EXPECT_EQ(text(page.choice_caption(1)), "");
  EXPECT_EQ(page.choice_line(0), 11u);
  EXPECT_EQ(page.choice_line(1), 12u);

  const QTBpage& plain = book->page(1);
  EXPECT_FALSE(plain.has_label());
  EXPECT_EQ(text(plain.jump()), "");
  EXPECT_EQ(plain.properties().count(), 0u);
  EXPECT_FALSE(plain.properties().find_child("name"));
  EXPECT_EQ(plain.choice_count(), 0u);
}

TEST_F(Book, ChaptersAreNumberedAndCurrent) {
  EXPECT_EQ(book->current_chapter, nullptr);
  EXPECT_FALSE(book->chapter(0));
  EXPECT_EQ(book->add_chapter(), 1u);
  // Chapter numbers start at 1 and indexes at 0, so chapter 1 is chapter(0).
  EXPECT_EQ(book->current_chapter, book->chapter(0).target());
  EXPECT_EQ(book->add_chapter(), 2u);
  EXPECT_EQ(book->current_chapter, book->chapter(1).target());
  EXPECT_EQ(book->current_chapter->number, 2u);
  EXPECT_EQ(book->chapter_count(), 2u);
  EXPECT_FALSE(book->chapter(2));
}

TEST_F(Book, AChapterHoldsPagesInARowAndKeepsTheEarlierPageOfALabel) {
  add("hall");
  add();
  add("hall");
  add();
  ASSERT_EQ(book->add_chapter(), 1u);
  QTBchapter* chapter = book->current_chapter;
  unsigned earlier = 99;
  EXPECT_FALSE(chapter->add_page(book->page(0), earlier));
  EXPECT_EQ(earlier, 0u);
  // Only the page after its last one.
  EXPECT_TRUE(chapter->add_page(book->page(2), earlier));
  EXPECT_FALSE(chapter->add_page(book->page(1), earlier));
  EXPECT_EQ(earlier, 0u);
  EXPECT_FALSE(chapter->add_page(book->page(2), earlier));
  EXPECT_EQ(earlier, 1u);
  EXPECT_EQ(chapter->labels.find_label("hall"), 1u);
  EXPECT_EQ(chapter->page_count(), 3u);
  EXPECT_EQ(&chapter->page(2), &book->page(2));
  EXPECT_EQ(book->page(2).chapter, 0u);  // composition sets it, not the chapter
  ASSERT_EQ(book->add_chapter(), 2u);
  EXPECT_FALSE(book->current_chapter->add_page(book->page(3), earlier));
  EXPECT_EQ(book->current_chapter->first_index(), 3u);
  EXPECT_EQ(book->current_chapter->page(0).number, 4u);
}

TEST_F(Book, AppendFailuresAreReported) {
  unsigned earlier = 99;
  draft_of(draft, "x");
  t_allocator::fail_nth(1);  // the block of the pages' data
  EXPECT_TRUE(book->add_page(draft, earlier));
  t_allocator::fail_nth(2);  // the page table's block
  EXPECT_TRUE(book->add_page(draft, earlier));
  EXPECT_EQ(book->page_count(), 0u);
  EXPECT_EQ(book->labels.find_label("x"), 0u);

  t_allocator::fail_nth(1);  // the chapter
  EXPECT_EQ(book->add_chapter(), 0u);
  t_allocator::fail_nth(2);  // the chapter list
  EXPECT_EQ(book->add_chapter(), 0u);
  EXPECT_EQ(book->chapter_count(), 0u);
  EXPECT_EQ(book->current_chapter, nullptr);
}

TEST_F(Book, UnexaminedLabelFailureThrows) {
  unsigned earlier = 99;
  draft_of(draft, "x");
  t_allocator::fail_nth(4);  // data, the table's block and list grow, the label entry fails
  try {
    book->add_page(draft, earlier);
    ADD_FAILURE() << "no exception";
  } catch (const n_frame::t_exception& e) {
    EXPECT_EQ(e.kind(), 5);
  }
  EXPECT_EQ(book->page_count(), 1u);
  EXPECT_EQ(book->labels.find_label("x"), 0u);
}

TEST(Draft, ChoicesAndTheirFailures) {
  QTBpageDraft page;
  EXPECT_EQ(page.first_line, 0u);
  EXPECT_FALSE(page.jump_declared);
  EXPECT_FALSE(page.has_label());
  EXPECT_EQ(page.properties.count(), 0u);
  page.add_choice("left", "Go left", 7);
  page.add_choice("left", "", 9);
  ASSERT_EQ(page.choice_labels.count(), 2u);
  ASSERT_EQ(page.choice_captions.count(), 2u);
  EXPECT_EQ(text(page.choice_labels[1]), "left");
  EXPECT_EQ(text(page.choice_captions[0]), "Go left");
  EXPECT_EQ(page.choice_labels.word(1, 1), 9u);
  page.clear();
  EXPECT_EQ(page.choice_labels.count(), 0u);

  // Without room: the first allocation grows the captions, the second the labels.
  for (unsigned fail : {1u, 2u}) {
    QTBpageDraft fresh;
    t_allocator::fail_nth(fail);
    bool thrown = false;
    try {
      fresh.add_choice("right", "Go right", 3);
    } catch (const n_frame::t_exception& e) {
      thrown = true;
      EXPECT_EQ(e.kind(), 1);
    }
    t_allocator::fail_nth(0);
    EXPECT_TRUE(thrown) << fail;
    EXPECT_EQ(fresh.choice_labels.count(), 0u) << fail;
    EXPECT_EQ(fresh.choice_captions.count(), 0u) << fail;
  }
}

// Properties keep the order first stored; a value stored again replaces
// the old one in place; a failed store changes nothing.
TEST(Draft, PropertiesByExactName) {
  QTBdraftProperties own;
  EXPECT_FALSE(own.find_child("name"));
  EXPECT_FALSE(own.store_failed("name", "Aki"));
  EXPECT_FALSE(own.store_failed("image", nullptr));
  EXPECT_FALSE(own.store_failed("end", "x"));
  EXPECT_FALSE(own.store_failed("name", "Mio"));
  ASSERT_EQ(own.count(), 3u);
  EXPECT_STREQ(own.name(0), "name");
  EXPECT_STREQ(own.value(0), "Mio");
  EXPECT_STREQ(own.value(1), "");
  EXPECT_EQ(text(own.find_child("end")->value()), "x");
  EXPECT_TRUE(own.find_child("image") != nullptr);
  EXPECT_FALSE(own.find_child("Name"));
  EXPECT_FALSE(own.find_child(""));
  EXPECT_FALSE(own.find_child(nullptr));
  for (const char* name : {"end", "keep"}) {  // a value again, a new name
    t_allocator::fail_nth(1);
    EXPECT_TRUE(own.store_failed(name, "long enough to need a larger block than the one there"));
    t_allocator::fail_nth(0);
    ASSERT_EQ(own.count(), 3u);
    EXPECT_EQ(text(own.find_child("end")->value()), "x");
    EXPECT_FALSE(own.find_child("keep"));
  }
}

// Texts of every length keep their bytes through growth, and an emptied
// list fills again in the room it kept.
TEST(TextList, KeepsEveryTextThroughGrowthAndClearing) {
  QTBtextList<2> list;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> written;
    for (unsigned i = 0; i < 300; ++i) {
      written.push_back(std::string(i * 7 % 2048, static_cast<char>('a' + (i + round) % 26)));
      std::uint32_t word = i + 1;
      ASSERT_FALSE(list.append(written.back().c_str(), &word).failed());
    }
    ASSERT_EQ(list.count(), written.size());
    for (unsigned i = 0; i < written.size(); ++i) {
      EXPECT_EQ(text(list[i]), written[i]) << i;
      EXPECT_EQ(list.word(i, 1), i + 1);
    }
    list.clear();
    EXPECT_EQ(list.count(), 0u);
  }
}

}  // namespace
