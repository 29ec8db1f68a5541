// Tests of the book model: pages, chapters and labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/book.h"

using n_memory::t_allocator;

namespace {

// Exercises a book that numbers its pages and chapters, the label indexes of book and chapter, and
// the properties, texts and choices a page holds. Pages are reference counted and shared: a page
// is added to the book first, which gives it its number, and then to a chapter, whose index
// answers with that number. Most calls named add or store answer true or throw on failure. The
// tests provoke failures by arming t_allocator::fail_nth before a call, then check what the call
// left behind; the countdown is shared by all tests, so it has to be disarmed again.
std::string text(const QTBtext& s) { return s.text(); }
std::string text(const QTBname& s) { return s.text(); }

// Without a label the page's label is left unassigned, which has_label reports as none. If the
// page itself cannot be created, the empty pointer is returned as it is.
QTBpage::t_pointer make_page(const char* label = nullptr) {
  QTBpage::t_pointer page;
  page.create();
  if (page && label) page->label.assign(label);
  return page;
}

// Tests of this fixture start with an empty book of their own and may arm the allocator without
// clearing it at the end.
class Book : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an empty book
  // pointer.
  void SetUp() override { ASSERT_TRUE(book.create()); }
  // Disarms a failure that a test armed but did not use up; otherwise it could strike an
  // allocation of a later test.
  void TearDown() override { t_allocator::fail_nth(0); }
  QTBbook::t_pointer book;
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
  // The two labels differ only from byte 256 on, past the part that counts as the key.
  std::string second = std::string(255, 'x') + std::string(45, 'y');
  QTBpage::t_pointer a = make_page(first.c_str()), b = make_page(second.c_str());
  // The value 99 is no possible answer here, so a call that leaves earlier unwritten is noticed.
  unsigned earlier = 99;
  EXPECT_FALSE(book->add_page(a, earlier));
  EXPECT_EQ(earlier, 0u);
  EXPECT_FALSE(book->add_page(b, earlier));
  // A repeated label is no failure: the page is added and numbered, and earlier names the page
  // that owns the label.
  EXPECT_EQ(earlier, 1u);
  EXPECT_EQ(b->number, 2u);
  EXPECT_EQ(text(b->label), second);  // the page keeps its own text
  EXPECT_EQ(book->labels.find_label(second.c_str()), 1u);
  EXPECT_EQ(book->labels.find_label(std::string(255, 'x').c_str()), 1u);
  // The lookup compares whole keys, not beginnings: 255 bytes match the stored key, 254 do not.
  EXPECT_EQ(book->labels.find_label(std::string(254, 'x').c_str()), 0u);
}

TEST_F(Book, PagesAreNumberedConsecutively) {
  const char* labels[] = {nullptr, "a", "a", nullptr, "b"};
  // Only the third page repeats a label: its "a" belongs to page 2. The two unlabelled pages do
  // not count as repeats of each other.
  unsigned expected_earlier[] = {0, 0, 2, 0, 0};
  for (unsigned i = 0; i < 5; ++i) {
    QTBpage::t_pointer page = make_page(labels[i]);
    unsigned earlier = 99;
    ASSERT_FALSE(book->add_page(page, earlier));
    EXPECT_EQ(page->number, i + 1);
    EXPECT_EQ(earlier, expected_earlier[i]) << i;
  }
  EXPECT_EQ(book->page_count(), 5u);
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(book->page(i)->number, i + 1);
  EXPECT_FALSE(book->page(5));
  EXPECT_EQ(book->labels.find_label("a"), 2u);
  EXPECT_EQ(book->labels.find_label("b"), 5u);
  unsigned earlier = 99;
  // An empty pointer is refused with true and uses up no number.
  EXPECT_TRUE(book->add_page(QTBpage::t_pointer(), earlier));
  EXPECT_EQ(book->page_count(), 5u);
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

TEST_F(Book, ChapterKeepsTheEarlierPageOfALabel) {
  QTBpage::t_pointer p1 = make_page("hall"), p2 = make_page(), p3 = make_page("hall");
  unsigned earlier = 99;
  // The book has to come first: it gives the pages numbers 1 to 3, and the chapter reports those
  // numbers as earlier.
  for (auto* p : {&p1, &p2, &p3}) book->add_page(*p, earlier);
  ASSERT_EQ(book->add_chapter(), 1u);
  QTBchapter* chapter = book->current_chapter;
  EXPECT_FALSE(chapter->add_page(p1, earlier));
  EXPECT_EQ(earlier, 0u);
  EXPECT_FALSE(chapter->add_page(p2, earlier));
  EXPECT_EQ(earlier, 0u);
  EXPECT_FALSE(chapter->add_page(p3, earlier));
  EXPECT_EQ(earlier, 1u);
  EXPECT_EQ(chapter->labels.find_label("hall"), 1u);
  EXPECT_EQ(chapter->page_count(), 3u);
  EXPECT_EQ(chapter->page(2).target(), p3.target());
  EXPECT_FALSE(chapter->page(3));
  EXPECT_EQ(p3->chapter, 0u);  // composition sets it, not the chapter
}

TEST_F(Book, APageOutlivesTheBookWhileAChapterHoldsIt) {
  QTBchapter::t_pointer chapter;
  {
    QTBpage::t_pointer page = make_page("only");
    ASSERT_FALSE(page->properties.store_failed("name", "Aki"));
    ASSERT_FALSE(page->add_text_failed("Hello."));
    unsigned earlier = 0;
    ASSERT_FALSE(book->add_page(page, earlier));
    ASSERT_EQ(book->add_chapter(), 1u);
    ASSERT_FALSE(book->current_chapter->add_page(page, earlier));
    // This second reference to the chapter keeps it, and through it the page, alive once the book
    // is gone.
    chapter = book->chapter(0);
    EXPECT_EQ(page.holder()->count, 3);  // local, book, chapter
  }
  book.reset();
  ASSERT_TRUE(chapter);
  QTBpage::t_pointer page = chapter->page(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->number, 1u);
  EXPECT_EQ(text(page->properties.find_child("name")->value()), "Aki");
  EXPECT_EQ(text(page->texts[0]), "Hello.");
  // The block's local pointer and the book have let go, which leaves the chapter and the new local
  // pointer.
  EXPECT_EQ(page.holder()->count, 2);
}

TEST_F(Book, AppendFailuresAreReported) {
  QTBpage::t_pointer page = make_page("x");
  unsigned earlier = 99;
  t_allocator::fail_nth(1);  // the page list
  EXPECT_TRUE(book->add_page(page, earlier));
  EXPECT_EQ(book->page_count(), 0u);
  // A page that could not be appended stays unnumbered and its label unknown, so it can be added
  // again later.
  EXPECT_EQ(page->number, 0u);
  EXPECT_EQ(book->labels.find_label("x"), 0u);

  t_allocator::fail_nth(1);  // the chapter
  EXPECT_EQ(book->add_chapter(), 0u);
  t_allocator::fail_nth(2);  // the chapter list
  EXPECT_EQ(book->add_chapter(), 0u);
  EXPECT_EQ(book->chapter_count(), 0u);
  EXPECT_EQ(book->current_chapter, nullptr);

  // The two failed attempts used up no number, and the armed failure struck only once, so this
  // chapter is number 1.
  ASSERT_EQ(book->add_chapter(), 1u);
  t_allocator::fail_nth(1);
  EXPECT_TRUE(book->current_chapter->add_page(page, earlier));
  EXPECT_EQ(book->current_chapter->page_count(), 0u);
}

// Unlike a failure to grow the page list, which is answered with true, a failure to enter the
// label leaves the statement as an exception.
TEST_F(Book, UnexaminedLabelFailureThrows) {
  QTBpage::t_pointer page = make_page("x");
  unsigned earlier = 99;
  t_allocator::fail_nth(2);  // the list grows, the label entry fails
  try {
    book->add_page(page, earlier);
    ADD_FAILURE() << "no exception";
  } catch (const n_frame::t_exception& e) {
    EXPECT_EQ(e.kind(), 5);
  }
  // The page went into the list before its label was tried, so it stays counted although the label
  // does not find it.
  EXPECT_EQ(book->page_count(), 1u);
  EXPECT_EQ(book->labels.find_label("x"), 0u);
}

TEST(Page, TextsAndChoices) {
  QTBpage::t_pointer page = make_page();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->number + page->chapter + page->first_line, 0u);
  EXPECT_FALSE(page->jump_declared);
  EXPECT_FALSE(page->has_label());
  EXPECT_EQ(page->properties.count(), 0u);

  EXPECT_FALSE(page->add_text_failed("one"));
  EXPECT_FALSE(page->add_text_failed(""));
  // An empty text is still a real entry with readable characters, not a null pointer.
  EXPECT_NE(page->texts[1].chars(), nullptr);
  page->add_choice("left", "Go left", 7);
  // Choices are not keyed by label: the same label twice gives two entries.
  page->add_choice("left", "", 9);
  ASSERT_EQ(page->choice_labels.count(), 2u);
  ASSERT_EQ(page->choice_captions.count(), 2u);
  EXPECT_EQ(text(page->choice_labels[1]), "left");
  EXPECT_EQ(text(page->choice_captions[0]), "Go left");
  EXPECT_NE(page->choice_captions[1].chars(), nullptr);
  EXPECT_EQ(page->choice_line(0), 7u);
  EXPECT_EQ(page->choice_line(1), 9u);

  // On a page without choices: the first allocation grows the captions, the
  // second the labels.
  for (unsigned fail : {1u, 2u}) {
    // Each round needs a fresh page, because blocks left from an earlier round would shift which
    // allocation fails.
    QTBpage::t_pointer fresh = make_page();
    t_allocator::fail_nth(fail);
    bool thrown = false;
    try {
      fresh->add_choice("right", "Go right", 3);
    } catch (const n_frame::t_exception& e) {
      thrown = true;
      EXPECT_EQ(e.kind(), 1);
    }
    t_allocator::fail_nth(0);
    EXPECT_TRUE(thrown) << fail;
    // Labels and captions are read by one index, so they must stay equally long. With fail at 2
    // the captions have already grown, yet their count must still be 0.
    EXPECT_EQ(fresh->choice_labels.count(), 0u) << fail;
    EXPECT_EQ(fresh->choice_captions.count(), 0u) << fail;
  }

  QTBpage::t_pointer other = make_page();
  t_allocator::fail_nth(1);  // the list's block
  EXPECT_TRUE(other->add_text_failed("x"));
  t_allocator::fail_nth(0);
  EXPECT_EQ(other->texts.count(), 0u);
  EXPECT_FALSE(other->add_text_failed("x"));
  EXPECT_EQ(text(other->texts[0]), "x");
  t_allocator::fail_nth(1);  // the block grows: the texts stay as they were
  EXPECT_TRUE(other->add_text_failed("yz"));
  t_allocator::fail_nth(0);
  ASSERT_EQ(other->texts.count(), 1u);
  EXPECT_EQ(text(other->texts[0]), "x");
}

// Properties keep the order first stored; a value stored again replaces
// the old one in place; a failed store changes nothing.
TEST(Page, PropertiesByExactName) {
  QTBpage::t_pointer page = make_page();
  QTBpageProperties& own = page->properties;
  EXPECT_FALSE(own.find_child("name"));
  EXPECT_FALSE(own.store_failed("name", "Aki"));
  // A null value is stored as an empty one, and find_child still finds the name, so empty and
  // absent stay distinct.
  EXPECT_FALSE(own.store_failed("image", nullptr));
  EXPECT_FALSE(own.store_failed("end", "x"));
  EXPECT_FALSE(own.store_failed("name", "Mio"));
  page->compact();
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
    // The value is long so that storing it must allocate; one that fitted the existing block would
    // not meet the armed failure.
    EXPECT_TRUE(own.store_failed(name, "long enough to need a larger block"));
    t_allocator::fail_nth(0);
    ASSERT_EQ(own.count(), 3u);
    EXPECT_EQ(text(own.find_child("end")->value()), "x");
    EXPECT_FALSE(own.find_child("keep"));
  }
}

// Texts of every length keep their bytes through growth and compaction,
// and a compacted list grows again.
TEST(Page, TextListKeepsEveryTextThroughGrowthAndCompaction) {
  QTBpage::t_pointer page = make_page();
  std::vector<std::string> written;
  for (unsigned i = 0; i < 300; ++i) {
    // Lengths rise in steps of 7 from 0 to 2044 at i = 292, then start over at 3, so long and
    // short texts follow each other.
    written.push_back(std::string(i * 7 % 2048, static_cast<char>('a' + i % 26)));
    ASSERT_FALSE(page->add_text_failed(written.back().c_str()));
    // Compacting in mid-run, first at i = 0, makes later additions grow a list that has just been
    // trimmed.
    if (i % 50 == 0) page->compact();
    if (i % 3 == 0) page->add_choice(("c" + std::to_string(i)).c_str(), written.back().c_str(), i + 1);
  }
  page->compact();
  ASSERT_EQ(page->texts.count(), written.size());
  for (unsigned i = 0; i < written.size(); ++i) EXPECT_EQ(text(page->texts[i]), written[i]) << i;
  ASSERT_EQ(page->choice_labels.count(), 100u);
  for (unsigned k = 0; k < 100; ++k) {
    EXPECT_EQ(text(page->choice_labels[k]), "c" + std::to_string(k * 3));
    EXPECT_EQ(text(page->choice_captions[k]), written[k * 3]);
    EXPECT_EQ(page->choice_line(k), k * 3 + 1);
  }
}

}  // namespace
