// Tests of the containers and their status objects.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/array.h"
#include "frame/counted.h"
#include "frame/list.h"
#include "frame/map.h"
#include "frame/tstring.h"

using n_character::t_string;
using n_frame::t_array;
using n_memory::t_allocator;

namespace {

using t_bytes = t_array<unsigned char>;
// The length comes from count(), not from a terminator, so zero bytes inside the array take part
// in the comparisons below.
std::string str(const t_bytes& a) { return std::string(reinterpret_cast<const char*>(a.buffer()), a.count()); }
std::string str(const t_array<char>& a) { return std::string(a.buffer(), a.count()); }

TEST(Array, ResizeKeepsThePrefixAndZeroFills) {
  t_array<char> a;
  EXPECT_EQ(a.buffer(), nullptr);
  EXPECT_EQ(a.resize(3).code(), 0);
  EXPECT_EQ(str(a), std::string(3, '\0'));
  a[0] = 'x';
  a.resize(5);
  // The explicit length 5 is needed because a std::string made from the bare literal would stop
  // after the "x", and the zero filling would go unchecked.
  EXPECT_EQ(str(a), std::string("x\0\0\0\0", 5));
  a.resize(2);
  EXPECT_EQ(str(a), std::string("x\0", 2));
  // Resizing to zero gives the buffer up, while truncate(0) in the next test keeps it.
  EXPECT_EQ(a.resize(0).code(), 0);
  EXPECT_EQ(a.buffer(), nullptr);
  EXPECT_EQ(a.count(), 0u);
}

// Truncating keeps the buffer: what was cut reads as zero again, and filling
// it up to its old size takes no memory.
TEST(Array, TruncateKeepsTheBuffer) {
  t_bytes a;
  ASSERT_EQ(a.insert(0, reinterpret_cast<const unsigned char*>("abcdef"), 6).code(), 0);
  const unsigned char* buffer = a.buffer();
  // A length beyond the count changes nothing and still reports 0: 9 is more than the 6 bytes
  // held, so all six stay.
  EXPECT_EQ(a.truncate(9).code(), 0);
  EXPECT_EQ(str(a), "abcdef");
  EXPECT_EQ(a.truncate(2).code(), 0);
  EXPECT_EQ(str(a), "ab");
  EXPECT_EQ(a.truncate(0).code(), 0);
  EXPECT_EQ(a.count(), 0u);
  EXPECT_EQ(a.buffer(), buffer);
  // These four bytes lie where "abcd" stood before the cut, so old content would show here if it
  // were not cleared.
  EXPECT_EQ(a.resize(4).code(), 0);
  EXPECT_EQ(str(a), std::string(4, '\0'));
  // The next allocation is set to fail, so the insert can succeed only within the kept buffer: 4
  // bytes plus 2 make 6, exactly the old size. As the failure is then still pending, fail_nth(0)
  // takes it back before later code allocates.
  n_memory::t_allocator::fail_nth(1);
  EXPECT_EQ(a.insert(4, reinterpret_cast<const unsigned char*>("xy"), 2).code(), 0);
  n_memory::t_allocator::fail_nth(0);
  EXPECT_EQ(a.buffer(), buffer);
  EXPECT_EQ(str(a), std::string(4, '\0') + "xy");
}

TEST(Array, InsertAssignRenew) {
  // Each row inserts data into before at position. A position past the end is allowed and the gap
  // is filled with zeros: "ab" with "XYZ" at 5 becomes 2 bytes, 3 zeros and 3 bytes, 8 in all.
  // Empty data leaves the array as it was.
  struct l_case {
    const char* before;
    unsigned position;
    const char* data;
    std::string after;
  } cases[] = {
      {"abc", 1, "XY", "aXYbc"},
      {"ab", 5, "XYZ", std::string("ab\0\0\0XYZ", 8)},
      {"", 0, "Q", "Q"},
      {"ab", 2, "c", "abc"},
      {"ab", 0, "", "ab"},
  };
  for (auto& c : cases) {
    t_bytes a;
    a.assign(reinterpret_cast<const unsigned char*>(c.before), static_cast<unsigned>(strlen(c.before)));
    EXPECT_EQ(a.insert(c.position, reinterpret_cast<const unsigned char*>(c.data),
                       static_cast<unsigned>(strlen(c.data))).code(), 0);
    EXPECT_EQ(str(a), c.after) << c.before << " @" << c.position;
  }
  t_bytes b;
  b.assign(reinterpret_cast<const unsigned char*>("abc"), 3);
  // Unlike resize, renew keeps no prefix, so the four bytes are all zero although "abc" was there.
  b.renew(4);
  EXPECT_EQ(str(b), std::string(4, '\0'));
  // A null source empties the array, whatever length is passed with it.
  b.assign(nullptr, 3);
  EXPECT_EQ(b.count(), 0u);
}

TEST(Array, FailuresLeaveTheArrayUnchanged) {
  t_bytes a;
  a.assign(reinterpret_cast<const unsigned char*>("abc"), 3);
  const unsigned char* before = a.buffer();
  // Each operation must ask for memory, or the armed failure would not hit it. That holds even for
  // assign, which puts two bytes in place of three: it gets its new block before it gives up the
  // old one.
  struct l_op {
    const char* name;
    std::function<t_bytes::t_exception(t_bytes&)> run;
  } ops[] = {
      {"resize", [](t_bytes& x) { return x.resize(10); }},
      {"insert", [](t_bytes& x) { return x.insert(1, reinterpret_cast<const unsigned char*>("z"), 1); }},
      {"assign", [](t_bytes& x) { return x.assign(reinterpret_cast<const unsigned char*>("zz"), 2); }},
  };
  for (auto& op : ops) {
    t_allocator::fail_nth(1);
    auto status = op.run(a);
    EXPECT_EQ(status.code(), -1) << op.name;
    // Reading code() does not count as handling the failure. A failed status that is dropped
    // without mark_handled() throws, as the next test shows, so each expected failure has to be
    // marked.
    EXPECT_FALSE(status.handled());
    status.mark_handled();
    EXPECT_EQ(a.buffer(), before) << op.name;
    EXPECT_EQ(str(a), "abc") << op.name;
  }
  t_allocator::fail_nth(1);
  auto status = a.renew(8);  // renew never keeps: the array is left empty
  EXPECT_EQ(status.code(), -1);
  status.mark_handled();
  EXPECT_EQ(a.count(), 0u);
}

TEST(Array, DiscardedFailureIsThrown) {
  t_bytes a;
  t_allocator::fail_nth(1);
  // Nobody keeps or marks the returned status, so the failure surfaces as an exception within this
  // statement. The array itself is still empty and usable afterwards.
  EXPECT_THROW(a.resize(4), t_bytes::t_exception);
  EXPECT_EQ(a.count(), 0u);
}

TEST(Array, CharGrowToAndResizeExactAbsorbFailure) {
  t_array<char> a;
  // Both calls return the end of the array, buffer() plus count(), and not the start of the added
  // part. After grow_to(4) on ten elements the end is therefore still at 10.
  char* end = a.grow_to(10);
  EXPECT_EQ(end, a.buffer() + 10);
  end = a.grow_to(4);  // never shrinks
  EXPECT_EQ(end, a.buffer() + 10);
  end = a.resize_exact(4);
  EXPECT_EQ(end, a.buffer() + 4);
  // Here a failure comes back as a null pointer instead of a status, and nothing is thrown. The
  // price is the content: the array is left empty, where a failed resize would have kept it.
  t_allocator::fail_nth(1);
  EXPECT_EQ(a.grow_to(100), nullptr);
  EXPECT_EQ(a.count(), 0u);
  // The array is filled again so that the count of 0 after the second failure proves that
  // resize_exact emptied it.
  a.resize_exact(4);
  t_allocator::fail_nth(1);
  EXPECT_EQ(a.resize_exact(8), nullptr);
  EXPECT_EQ(a.count(), 0u);
}

TEST(Array, StringsAreCopiedByValueOnGrowth) {
  t_array<t_string> a;
  a.resize(2);
  a[0].assign("zero");
  a[1].assign("one");
  // This address is kept to show that growing gives each string a new character block. A pointer
  // taken from chars() must not be used after the array has grown.
  const char* old = a[0].chars();
  a.resize(3);
  EXPECT_STREQ(a[0].chars(), "zero");
  EXPECT_STREQ(a[1].chars(), "one");
  EXPECT_EQ(a[2].chars(), nullptr);
  EXPECT_NE(a[0].chars(), old);
}

TEST(Array, CountedPointersKeepTheirCountsThroughGrowth) {
  using t_ptr = n_memory::t_count<t_allocator>::t_pointer_auto<int>;
  t_array<t_ptr> a;
  t_ptr p;
  p.create(9);
  EXPECT_EQ(a.push_back(p).code(), 0);
  EXPECT_EQ(a.push_back(p).code(), 0);
  // Three shares: p itself and one for each of the two elements.
  EXPECT_EQ(p.holder()->count, 3);
  // The third push has to grow the array. When that fails, the count of 3 must stand: a higher one
  // would be a leaked share, a lower one would free the payload too early.
  t_allocator::fail_nth(1);
  auto status = a.push_back(p);
  EXPECT_EQ(status.code(), -1);
  status.mark_handled();
  EXPECT_EQ(a.count(), 2u);
  EXPECT_EQ(p.holder()->count, 3);
  a.clear();
  EXPECT_EQ(p.holder()->count, 1);
}

// An element pushed onto its own array survives the move that growing makes.
TEST(Array, PushBackOfItsOwnElementWhileGrowing) {
  t_array<t_string> a;
  ASSERT_EQ(a.push_back(t_string("first")).code(), 0);
  // a[0] lies in the very block that a growing push replaces, so its value must be taken before
  // that block is released. Forty rounds pass through growth and through pushes into spare room
  // alike.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(a.push_back(a[0]).code(), 0);
  ASSERT_EQ(a.count(), 41u);
  for (const t_string& s : a) EXPECT_STREQ(s.chars(), "first");

  using t_ptr = n_memory::t_count<t_allocator>::t_pointer_auto<int>;
  t_array<t_ptr> pointers;
  {
    // p ends with this scope, which leaves the array as the only owner. If growing dropped the old
    // element before sharing it, the count would reach zero and the payload would be gone.
    t_ptr p;
    p.create(5);
    ASSERT_EQ(pointers.push_back(p).code(), 0);
  }
  for (int i = 0; i < 40; ++i) ASSERT_EQ(pointers.push_back(pointers[pointers.count() - 1]).code(), 0);
  EXPECT_EQ(*pointers[40], 5);
  // One share for each of the 41 elements and none left over from the moves.
  EXPECT_EQ(pointers[0].holder()->count, 41);
}

// The room kept behind the count must never show: what shrinking drops is
// released, and what growing brings back is zero or empty again.
TEST(Array, RoomBehindTheCountIsNeverSeen) {
  using t_ptr = n_memory::t_count<t_allocator>::t_pointer_auto<int>;
  t_array<t_ptr> pointers;
  t_ptr p;
  p.create(1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(pointers.push_back(p).code(), 0);
  EXPECT_EQ(p.holder()->count, 101);
  // Dropping 90 of the 100 elements must release their shares at once, although their room stays:
  // 101 - 90 = 11, which is p and the ten elements left.
  pointers.resize(10);
  EXPECT_EQ(p.holder()->count, 11);
  // The ten elements that come back must be empty pointers. Old ones reappearing would point at
  // the payload without being counted.
  pointers.resize(20);
  EXPECT_EQ(pointers[19].target(), nullptr);
  EXPECT_EQ(p.holder()->count, 11);

  t_array<t_string> strings;
  strings.resize(3);
  strings[2].assign("gone");
  // The same rule for strings: "gone" sits in the dropped third element and must not return with
  // it.
  strings.resize(2);
  strings.resize(3);
  EXPECT_EQ(strings[2].chars(), nullptr);

  t_bytes bytes;
  for (unsigned i = 0; i < 1000; ++i) {
    // The cast wraps at 256, so the expected bytes run 0 to 255 over and over; the check below
    // applies the same cast.
    unsigned char b = static_cast<unsigned char>(i);
    ASSERT_EQ(bytes.insert(bytes.count(), &b, 1).code(), 0);
  }
  for (unsigned i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], static_cast<unsigned char>(i));
  bytes.resize(4);
  // Four bytes are left and the insert goes to position 8, so positions 4 to 7 form a gap. They
  // held the values 4 to 7 before the cut and must now read as zero.
  EXPECT_EQ(bytes.insert(8, reinterpret_cast<const unsigned char*>("x"), 1).code(), 0);
  EXPECT_EQ(str(bytes), std::string("\x00\x01\x02\x03\0\0\0\0x", 9));
  // Inserting the array's own bytes still copies the bytes as they were.
  bytes.insert(0, bytes.buffer() + 8, 1);
  // The source byte at index 8 moves to index 9 when room is made at the front. The leading "x"
  // shows that the insert did not read from index 8 after the shift, where a zero now stands.
  EXPECT_EQ(str(bytes), std::string("x\x00\x01\x02\x03\0\0\0\0x", 10));
}

// Reads through text() because chars() is null for an empty string, and a std::string cannot be
// built from null. Fresh nodes thus show up as "".
std::vector<std::string> items(const n_frame::t_list2<t_string>& l) {
  std::vector<std::string> out;
  for (auto* n = l.head(); n; n = n->next) out.push_back(n->value.text());
  return out;
}

TEST(List2, AppendRemoveKeepFirst) {
  n_frame::t_list2<t_string> l;
  // Code 1 tells that there was nothing to remove. It is not a failure: unlike -1, it may be
  // dropped without being marked and nothing is thrown.
  EXPECT_EQ(l.remove_last().code(), 1);
  for (const char* t : {"a", "b", "c"}) l.append_new()->assign(t);
  EXPECT_EQ(items(l), (std::vector<std::string>{"a", "b", "c"}));
  // The backward link is checked on its own, since items() follows only next.
  EXPECT_EQ(l.tail()->previous->value.chars()[0], 'b');
  EXPECT_EQ(l.remove_last().code(), 0);
  EXPECT_EQ(l.keep_first().code(), 0);
  EXPECT_EQ(items(l), (std::vector<std::string>{"a"}));
  EXPECT_EQ(l.head(), l.tail());
  l.remove_last();
  EXPECT_EQ(l.head(), nullptr);
  EXPECT_EQ(l.tail(), nullptr);
  // On an empty list keep_first creates the first node, so the list holds one node afterwards and
  // not none.
  EXPECT_EQ(l.keep_first().code(), 0);
  EXPECT_EQ(l.node_count(), 1u);
}

TEST(List2, ResizeGivesFreshEmptyNodes) {
  n_frame::t_list2<t_string> l;
  l.append_new()->assign("a");
  l.append_new()->assign("b");
  // Even at an unchanged size the old nodes are replaced: "a" and "b" are gone and two empty
  // strings stand in their place.
  EXPECT_EQ(l.resize(2).code(), 0);
  EXPECT_EQ(items(l), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(l.resize(0).code(), 0);
  EXPECT_EQ(l.node_count(), 0u);
}

TEST(List2, FailuresLeaveTheListUnchanged) {
  n_frame::t_list2<t_string> l;
  l.append_new()->assign("a");
  // append_new has no status to return, so null is its only sign of failure and callers must test
  // it before use.
  t_allocator::fail_nth(1);
  EXPECT_EQ(l.append_new(), nullptr);
  t_allocator::fail_nth(2);  // the second node of the fresh chain
  // The new chain is built in full before the old one is given up. With its second node refused,
  // the first new node is dropped and "a" is still there.
  auto status = l.resize(3);
  EXPECT_EQ(status.code(), -1);
  status.mark_handled();
  EXPECT_EQ(items(l), (std::vector<std::string>{"a"}));

  n_frame::t_list2<t_string> empty;
  t_allocator::fail_nth(1);
  // first_value creates the missing node on demand and hands back the value itself, so it can
  // report a failure only by throwing. The injected failure hits once, and the same call succeeds
  // below.
  EXPECT_THROW(empty.first_value(), n_frame::t_list2<t_string>::t_exception);
  EXPECT_EQ(empty.node_count(), 0u);
  EXPECT_EQ(empty.first_value().chars(), nullptr);
  EXPECT_EQ(empty.node_count(), 1u);
}

TEST(List2, CopyIsDeepAndAFailedCopyIsThrownWithTheTargetUnchanged) {
  n_frame::t_list2<t_string> a;
  a.append_new()->assign("x");
  a.append_new()->assign("y");
  n_frame::t_list2<t_string> b(a);
  // The source is changed after the copy, so strings shared between the two lists would show up in
  // b.
  a.head()->value.assign("changed");
  EXPECT_EQ(items(b), (std::vector<std::string>{"x", "y"}));
  n_frame::t_list2<t_string> c;
  c.append_new()->assign("old");
  t_allocator::fail_nth(1);
  // An assignment cannot return a status either, so it throws. c keeps "old" because its own nodes
  // are not released until the copy is complete.
  EXPECT_THROW(c = a, n_frame::t_list2<t_string>::t_exception);
  EXPECT_EQ(items(c), (std::vector<std::string>{"old"}));
}

TEST(List1, PushBackAndClear) {
  n_frame::t_list1<t_string> l;
  l.push_back("a");
  // A push that finds no memory is absorbed: no node is added, nothing is thrown, and the next
  // push links on behind "a".
  t_allocator::fail_nth(1);
  l.push_back("lost");
  l.push_back("b");
  std::vector<std::string> got;
  for (auto* n = l.head(); n; n = n->next) got.push_back(n->value.chars());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(l.clear().code(), 0);
  EXPECT_EQ(l.head(), nullptr);
  EXPECT_EQ(l.node_count(), 0u);
}

using t_label_map = n_frame::t_map<unsigned, QTBstrBuffer<256>>;

QTBstrBuffer<256> key(const std::string& s) {
  QTBstrBuffer<256> k;
  k.assign(s.c_str());
  return k;
}

// In-order keys strictly ascending in the collation order; valid red-black tree.
void expect_valid(const t_label_map& m, size_t expected) {
  // A negative height marks a tree that breaks the red-black rules. The ASSERT macros leave only
  // this helper, so a failed check is recorded but the calling test runs on.
  ASSERT_GE(n_frame::rb_black_height(m.root()), 0);
  size_t n = 0;
  const char* previous = nullptr;
  bool first = true;
  for (auto* e = n_frame::rb_leftmost(m.root()); e; e = n_frame::rb_successor(e), ++n) {
    const char* k = static_cast<t_label_map::l_entry*>(e)->text();
    if (!first) {
      // Equal neighbours have to pass because the map accepts the empty key more than once.
      ASSERT_LE(n_character::text_compare(previous, k), 0);
    }
    previous = k;
    first = false;
  }
  ASSERT_EQ(n, expected);
}

TEST(Map, InsertCodesAndExactFind) {
  t_label_map m;
  unsigned* slot = nullptr;
  EXPECT_EQ(m.insert(key("alpha"), slot).code(), 0);
  *slot = 1;
  EXPECT_EQ(m.insert(key("beta"), slot).code(), 0);
  *slot = 2;
  EXPECT_EQ(m.insert(key("gamma"), slot).code(), 0);
  *slot = 3;
  // A key that is already present gives code 1, adds nothing and points slot at the existing
  // value, so the caller can read or change it there.
  EXPECT_EQ(m.insert(key("alpha"), slot).code(), 1);
  EXPECT_EQ(*slot, 1u);
  expect_valid(m, 3);
  // The lookup is exact about case: "ALPHA" does not find "alpha".
  EXPECT_EQ(m.find(key("ALPHA")), nullptr);
  ASSERT_NE(m.find(key("beta")), nullptr);
  EXPECT_EQ(m.find(key("beta"))->value, 2u);
}

TEST(Map, EmptyKeysAreAlwaysAddedAndNeverFound) {
  t_label_map m;
  unsigned* slot;
  m.insert(key("m"), slot);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.insert(key(""), slot).code(), 0);
  // Four entries: "m" and three with the empty key, none of which was reported as a duplicate.
  expect_valid(m, 4);
  EXPECT_EQ(m.find(key("")), nullptr);
}

TEST(Map, KeysAreCutAt255Bytes) {
  t_label_map m;
  unsigned* slot;
  // The two keys differ only from byte 256 on. Cut to 255 bytes both are the same run of "a", so
  // the second insert reports a duplicate.
  std::string long_a(300, 'a'), long_b = std::string(255, 'a') + "different";
  EXPECT_EQ(m.insert(key(long_a), slot).code(), 0);
  EXPECT_EQ(m.insert(key(long_b), slot).code(), 1);
}

TEST(Map, StaysRedBlackAgainstAReference) {
  // The fixed seed makes each run draw the same keys, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    t_label_map m;
    // std::map orders by byte value, which need not be the collation order of the tested map. It
    // therefore serves only for membership, values and size, while expect_valid checks the order.
    std::map<std::string, unsigned> reference;
    unsigned* slot;
    if (round == 0) {
      // Ascending keys are the worst case for a tree that does not rebalance, as it would become a
      // chain.
      for (char c = 'a'; c <= 'z'; ++c) {
        m.insert(key(std::string(1, c)), slot);
        reference[std::string(1, c)] = 0;
        expect_valid(m, reference.size());
      }
      continue;
    }
    for (int i = 0; i < 1500; ++i) {
      // One to four characters out of eight allow 8 + 64 + 512 + 4096 = 4680 keys, and a quarter
      // of the draws fall on the eight shortest. So 1500 draws give many duplicates as well as new
      // keys.
      std::string k(1 + rng() % 4, 'a');
      for (auto& ch : k) ch = "aAbBcC0_"[rng() % 8];
      int code = m.insert(key(k), slot).code();
      // Uses find because reference[k] would add the key and make every draw look like a
      // duplicate.
      bool fresh = reference.find(k) == reference.end();
      ASSERT_EQ(code, fresh ? 0 : 1) << k;
      if (fresh) {
        *slot = static_cast<unsigned>(i);
        reference[k] = *slot;
      } else {
        ASSERT_EQ(*slot, reference[k]);
      }
      // The whole tree is walked after each insert, so a failure points at the very insert that
      // broke it.
      expect_valid(m, reference.size());
    }
    // Looks up each key once more at the end, to show that rebalancing neither lost an entry nor
    // moved a value to another key.
    for (auto& [k, v] : reference) {
      auto* e = m.find(key(k));
      ASSERT_NE(e, nullptr) << k;
      EXPECT_EQ(e->value, v);
    }
  }
}

TEST(Map, FailedInsertLeavesTheMapUnchanged) {
  t_label_map m;
  unsigned* slot;
  m.insert(key("a"), slot);
  t_allocator::fail_nth(1);
  auto status = m.insert(key("b"), slot);
  EXPECT_EQ(status.code(), -1);
  status.mark_handled();
  // A failed insert sets slot to null, so the code must be checked before anything is written
  // through it.
  EXPECT_EQ(slot, nullptr);
  expect_valid(m, 1);
  t_allocator::fail_nth(1);
  EXPECT_THROW(m.insert(key("c"), slot), t_label_map::t_exception);
  expect_valid(m, 1);
}

// A text key whose copy finds no memory is no entry: the map stays as it was.
TEST(Map, AKeyThatCannotBeCopiedIsNotInserted) {
  n_frame::t_map<int, n_character::t_string> m;
  int* slot = nullptr;
  m.insert(n_character::t_string("a"), slot).mark_handled();
  n_character::t_string key("b");
  t_allocator::fail_nth(2);  // the entry is had, its key's text is not
  auto status = m.insert(key, slot);
  EXPECT_EQ(status.code(), -1);
  status.mark_handled();
  EXPECT_EQ(m.find(key), nullptr);
  EXPECT_NE(m.find(n_character::t_string("a")), nullptr);
  m.insert(key, slot).mark_handled();
  EXPECT_NE(m.find(key), nullptr);
}

}  // namespace
