// Tests of the property tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/property.h"
#include "frame/text.h"

using n_character::t_string;
using n_frame::t_text_property;
using n_memory::t_allocator;

namespace {

// Allocation policy that counts the live blocks of nodes, indexes and entries,
// records the order of releases, and can fail its own n-th allocation.
struct t_counting {
  // Rises for each block handed out and falls for each non-null release, so a test that ends at
  // zero has returned everything it got through this policy.
  static inline long live = 0;
  // A countdown: each allocate call lowers it while it is non-zero, and the call that brings it to
  // 0 fails. With 2, the first allocation succeeds, the second returns null and the third succeeds
  // again, because the counter has disarmed itself.
  static inline unsigned fail_in = 0;  // 0: none armed
  static inline std::vector<void*> released;
  static void* allocate(std::size_t size) {
    // The test for zero must come first: lowering an unarmed counter would wrap the unsigned value
    // and arm a failure far in the future.
    if (fail_in != 0 && --fail_in == 0) return nullptr;
    // t_allocator can be told to fail as well, through fail_nth, so the block may still be null
    // here and is counted only once it exists.
    void* block = t_allocator::allocate(size);
    if (block) ++live;
    return block;
  }
  static void release(void* block) {
    if (!block) return;
    --live;
    // Only the address is kept, for comparison. An address may be handed out again later, so a
    // test clears this list right before the releases it wants to observe.
    released.push_back(block);
    t_allocator::release(block);
  }
};
using t_node = n_frame::t_property<char, t_string, t_counting>;

std::string text(const t_string& s) { return s.text(); }

// "name=value|..." of the children in index order.
template <class P>
std::string listing(const P& node) {
  std::string out;
  // A node without an index and a node with an empty index both give the empty text; a test that
  // cares about the difference has to look at children() itself.
  if (!node.children()) return out;
  using t_index = typename P::l_index;
  for (auto* e = node.children()->first(); e; e = t_index::next(e)) {
    if (!out.empty()) out += '|';
    out += text(e->value->name()) + "=" + text(e->value->value());
  }
  return out;
}

// Red-black rules hold, names strictly increase, and every key is the child's own name.
template <class P>
::testing::AssertionResult index_valid(const P& node) {
  // A node that never got an index has nothing that could be out of order.
  if (!node.children()) return ::testing::AssertionSuccess();
  using t_index = typename P::l_index;
  if (n_frame::rb_black_height(node.children()->root()) < 0) return ::testing::AssertionFailure() << "rb rules";
  const char* previous = nullptr;
  for (auto* e = node.children()->first(); e; e = t_index::next(e)) {
    // The pointers are compared, not the texts. The index borrows the buffer of the child's name,
    // so an equal text in another buffer is reported too.
    if (e->key != e->value->name().chars()) return ::testing::AssertionFailure() << "key is a copy";
    if (e->value->parent() != &node) return ::testing::AssertionFailure() << "parent";
    // Equal neighbours fail as well as swapped ones, which rules out two children with the same
    // name.
    if (previous && n_character::text_compare(previous, e->key) >= 0)
      return ::testing::AssertionFailure() << "order at " << e->key;
    previous = e->key;
  }
  return ::testing::AssertionSuccess();
}

// One call of set_child, with the answer to whether it should give a child back.
struct l_set {
  const char* name;
  const char* value;
  bool stored;
};

// Each case plays its calls on a fresh root and then compares the whole tree level. In "second
// value wins" the names "x" and " x" trim to the same child, so "2 " replaces "1" and one entry,
// x=2, is left.
TEST(Property, SetChildTrimsReplacesAndRejects) {
  struct l_case {
    const char* title;
    std::vector<l_set> sets;
    std::string children;
  } cases[] = {
      {"absent value", {{"  keep  ", nullptr, true}}, "keep="},
      {"trim both", {{" \ta\r\n", "\t v w \n", true}}, "a=v w"},
      {"second value wins", {{"x", "1", true}, {" x", "2 ", true}}, "x=2"},
      {"empty names", {{"", "1", false}, {" \t", "1", false}, {nullptr, "1", false}, {"\r\n", nullptr, false}}, ""},
      {"ideographic space kept", {{"\x81\x40" "n" "\x81\x40", " v", true}}, "\x81\x40" "n" "\x81\x40" "=v"},
      {"case-sensitive", {{"b", "1", true}, {"B", "2", true}, {"a", "3", true}}, "a=3|b=1|B=2"},
      {"empty value kept", {{"k", "x", true}, {"k", "  ", true}}, "k="},
  };
  for (const auto& c : cases) {
    t_text_property root;
    for (const auto& s : c.sets) {
      t_text_property* child = root.set_child(s.name, s.value);
      EXPECT_EQ(child != nullptr, s.stored) << c.title << ": " << (s.name ? s.name : "(none)");
      if (child) {
        // The child carries the trimmed name, so looking up that name must lead back to the same
        // node.
        EXPECT_EQ(child, root.find_child(child->name().chars())) << c.title;
        // A null or blank value ends as an empty text that has a buffer, unlike a string that was
        // never assigned, whose chars() is null.
        EXPECT_NE(child->value().chars(), nullptr) << c.title << ": value without a buffer";
      }
    }
    EXPECT_EQ(listing(root), c.children) << c.title;
    EXPECT_TRUE(index_valid(root)) << c.title;
  }
}

TEST(Property, FindChildIsExact) {
  t_text_property root;
  // Looking up a name in a node without an index finds nothing and must not create the index, as
  // the next check shows.
  EXPECT_EQ(root.find_child("keep"), nullptr);
  EXPECT_EQ(root.children(), nullptr);
  // The blank name is refused, yet the attempt leaves an empty index behind, so the next lookup
  // runs on an index that exists but has no entries.
  EXPECT_EQ(root.set_child("  ", "x"), nullptr);
  EXPECT_EQ(root.find_child(""), nullptr);

  t_text_property* keep = root.set_child(" keep ", nullptr);
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(root.find_child("keep"), keep);
  EXPECT_EQ(root.children()->find("keep"), keep);
  // Only set_child trims; find_child takes the name as given. That is why " keep" misses although
  // the child was stored under " keep ".
  for (const char* miss : {"Keep", " keep", "kee", "keeps", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(root.find_child(miss), nullptr) << (miss ? miss : "(none)");
  EXPECT_EQ(keep->parent(), &root);
  EXPECT_EQ(root.parent(), nullptr);
  EXPECT_EQ(text(root.name()), "");
}

// Setting an existing name writes the new value into the node already there. Pointers held by
// callers therefore stay good, and the subtree below the node survives.
TEST(Property, ReplacingKeepsGrandchildren) {
  t_text_property root;
  t_text_property* a = root.set_child("a", "1");
  ASSERT_NE(a, nullptr);
  t_text_property* x = a->set_child("x", "deep");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->parent(), a);
  EXPECT_EQ(root.set_child("a", "2"), a);
  EXPECT_EQ(text(a->value()), "2");
  EXPECT_EQ(a->find_child("x"), x);
  EXPECT_EQ(listing(*a), "x=deep");
  // The result tells of failure, so false means the value was stored. Null is stored as an empty
  // text with a buffer, just as set_child does it.
  EXPECT_FALSE(a->set_value_failed(nullptr));
  EXPECT_EQ(text(a->value()), "");
  EXPECT_NE(a->value().chars(), nullptr);
}

// Compares the tree with a std::map that receives the same pairs. The alphabet holds no blanks, so
// trimming leaves the names alone and the raw name can serve as the map's key.
TEST(Property, RandomNamesKeepTheIndexValid) {
  // The fixed seed gives the same names on each run, so a failure can be repeated.
  std::mt19937 random(20261222);
  const char alphabet[] = "aAbBzZ09_-.\x81\x82\x9f\xe0";
  std::map<std::string, std::string> reference;
  t_text_property root;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    int length = 1 + static_cast<int>(random() % 4);
    // The -1 leaves out the closing NUL of the array; a NUL inside a name would cut it short at
    // c_str() and the reference would hold a different key.
    for (int j = 0; j < length; ++j) name += alphabet[random() % (sizeof alphabet - 1)];
    std::string value = std::to_string(i);
    ASSERT_NE(root.set_child(name.c_str(), value.c_str()), nullptr) << name;
    reference[name] = value;
    // Checking after each insertion names the very one that broke the index, instead of showing
    // the damage only at the end.
    ASSERT_TRUE(index_valid(root)) << "after " << i << " (" << name << ")";
  }
  // An equal count together with a hit for each reference name shows that nothing was lost,
  // doubled or added.
  std::size_t count = 0;
  for (auto* e = root.children()->first(); e; e = t_text_property::l_index::next(e)) ++count;
  EXPECT_EQ(count, reference.size());
  for (const auto& [name, value] : reference) {
    t_text_property* found = root.find_child(name.c_str());
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(text(found->value()), value) << name;
  }
}

// Ordered input is the worst case for a search tree without rebalancing: 500 names would form a
// chain. The black height check fails if the rotations do not keep up.
TEST(Property, SortedAndReversedInsertionStayBalanced) {
  for (bool reversed : {false, true}) {
    t_text_property root;
    for (int i = 0; i < 500; ++i) {
      char name[8];
      int k = reversed ? 499 - i : i;
      // The zeros in front make text order agree with number order, n009 before n010, so the names
      // really arrive sorted or reversed.
      std::snprintf(name, sizeof name, "n%03d", k);
      ASSERT_NE(root.set_child(name, "v"), nullptr);
    }
    ASSERT_TRUE(index_valid(root)) << (reversed ? "reversed" : "sorted");
  }
}

// Merging overwrites the value of a name both sides have but keeps the target's other children.
// Here b goes from 9 to 2, keeps its y=8 and gains x=7 with the level below it, while c=3 is not
// touched.
TEST(Property, MergeStoresInNameOrderAndRecurses) {
  t_text_property source, target;
  source.set_child("b", "2");
  source.set_child("a", "1");
  source.find_child("b")->set_child("x", "7");
  source.find_child("b")->find_child("x")->set_child("deep", "d");
  target.set_child("c", "3");
  target.set_child("b", "9");
  target.find_child("b")->set_child("y", "8");

  // False means that no child failed to be stored.
  EXPECT_FALSE(target.merge_children(source.children()));
  EXPECT_EQ(listing(target), "a=1|b=2|c=3");
  EXPECT_EQ(listing(*target.find_child("b")), "x=7|y=8");
  EXPECT_EQ(listing(*target.find_child("b")->find_child("x")), "deep=d");
  // Merged children are nodes of the target's own and must point to their new parent, not to the
  // one in the source.
  EXPECT_EQ(target.find_child("a")->parent(), &target);
  EXPECT_EQ(target.find_child("b")->find_child("x")->parent(), target.find_child("b"));
  EXPECT_TRUE(index_valid(target));
  // The source is untouched.
  EXPECT_EQ(listing(source), "a=1|b=2");

  t_text_property empty, fresh;
  EXPECT_FALSE(fresh.merge_children(nullptr));
  EXPECT_FALSE(fresh.merge_children(empty.children()));
  empty.set_child(" ", "x");  // leaves an empty index behind
  ASSERT_NE(empty.children(), nullptr);
  EXPECT_FALSE(fresh.merge_children(empty.children()));
  // Merging nothing, be it a null index or an empty one, must not create an index in the target.
  EXPECT_EQ(fresh.children(), nullptr);
}

class PropertyMemory : public ::testing::Test {
 protected:
  // The counters are static and shared by the tests of this fixture, so each test starts from a
  // known state.
  void SetUp() override {
    t_counting::live = 0;
    t_counting::fail_in = 0;
    t_counting::released.clear();
  }
  // Runs after the locals of the test body are gone, so a block still counted here has no owner
  // left. Both failure counters are disarmed first, lest an unused one hit a later test.
  void TearDown() override {
    t_counting::fail_in = 0;
    t_allocator::fail_nth(0);
    EXPECT_EQ(t_counting::live, 0) << "blocks leaked";
  }
};

TEST_F(PropertyMemory, IndexAndNodeFailuresReturnNone) {
  {
    t_node root;
    // On a fresh root the index is the first block asked for, ahead of the node.
    t_counting::fail_in = 1;  // the index
    EXPECT_EQ(root.set_child("a", "1"), nullptr);
    EXPECT_EQ(root.children(), nullptr);
    t_counting::fail_in = 2;  // the index is made, the node is not
    EXPECT_EQ(root.set_child("a", "1"), nullptr);
    ASSERT_NE(root.children(), nullptr);
    EXPECT_TRUE(root.children()->empty());
    // The one live block is the empty index, which stays for the next call.
    EXPECT_EQ(t_counting::live, 1);
    ASSERT_NE(root.set_child("a", "1"), nullptr);
    // The index exists by now, so the first allocation of this call is already the node.
    t_counting::fail_in = 1;  // a second node
    EXPECT_EQ(root.set_child("b", "2"), nullptr);
    EXPECT_EQ(listing(root), "a=1");
  }
  EXPECT_EQ(t_counting::live, 0);
}

// A failed node gives null, but a failed entry throws the index's exception. By then the node has
// been made and belongs to no index, so set_child has to free it on the way out.
TEST_F(PropertyMemory, EntryFailureThrowsAndFreesTheNode) {
  t_node root;
  ASSERT_NE(root.set_child("a", "1"), nullptr);
  long before = t_counting::live;
  t_counting::fail_in = 2;  // the node is made, its entry is not
  bool thrown = false;
  try {
    root.set_child("b", "2");
  } catch (const t_node::l_index::t_exception& e) {
    thrown = true;
    EXPECT_EQ(e.kind(), 8);
    EXPECT_EQ(e.code(), -1);
    // The exception names the index it came from, which is still alive because the root outlives
    // the catch.
    EXPECT_EQ(e.container(), root.children());
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(t_counting::live, before);
  EXPECT_EQ(root.find_child("b"), nullptr);
  EXPECT_EQ(listing(root), "a=1");
  EXPECT_TRUE(index_valid(root));

  // Catchable as the family base too.
  t_counting::fail_in = 2;
  EXPECT_THROW(root.set_child("c", "3"), n_frame::t_exception);
  EXPECT_EQ(t_counting::live, before);
}

TEST_F(PropertyMemory, MergeGoesOnAfterAFailure) {
  t_node source, target;
  source.set_child("a", "1");
  source.set_child("b", "2");
  source.set_child("c", "3");
  // The failure fires only once, yet b and c are not stored either: the merge needs the target's
  // index before any child and gives up without it.
  t_counting::fail_in = 1;  // the target's index
  EXPECT_TRUE(target.merge_children(source.children()));
  EXPECT_EQ(target.children(), nullptr);
  t_counting::fail_in = 2;  // index made, node a fails; b and c are stored
  EXPECT_TRUE(target.merge_children(source.children()));
  EXPECT_EQ(listing(target), "b=2|c=3");
  // A repeated merge completes the earlier one: a is added, b and c merely get their values again.
  EXPECT_FALSE(target.merge_children(source.children()));
  EXPECT_EQ(listing(target), "a=1|b=2|c=3");
}

// Every allocation of set_child fails in turn: the outcome is none, the
// index's exception, or success, and the tree never changes nor leaks otherwise.
TEST_F(PropertyMemory, EveryAllocationOfSetChildMayFail) {
  t_node root;
  ASSERT_NE(root.set_child("a", "1"), nullptr);
  long before = t_counting::live;
  int nones = 0, throws = 0;
  bool done = false;
  // Moves the failing allocation one step further each time, until n is greater than the number of
  // allocations in one call and the child is stored. The limit of 20 only stops a loop that never
  // succeeds.
  for (unsigned n = 1; n < 20 && !done; ++n) {
    // This arms the shared allocator rather than the counting policy, so the buffers of strings
    // can fail too.
    t_allocator::fail_nth(n);
    t_node* child = nullptr;
    try {
      child = root.set_child(" b ", " 2 ");
      if (child) done = true;
      else ++nones;
    } catch (const n_frame::t_exception& e) {
      EXPECT_EQ(e.kind(), 8);
      ++throws;
    }
    // In the successful round the armed failure has not fired yet, so it must be disarmed before
    // anything else allocates.
    t_allocator::fail_nth(0);
    ASSERT_TRUE(index_valid(root));
    if (!done) {
      EXPECT_EQ(root.find_child("b"), nullptr) << n;
      EXPECT_EQ(t_counting::live, before) << n;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_GE(nones, 3);  // scratch name, scratch value, node, node strings
  // Only the entry of the index throws; the other allocations that fail lead to null.
  EXPECT_EQ(throws, 1);
  EXPECT_EQ(listing(root), "a=1|b=2");
}

// The nodes and entries are noted in index order while the tree is alive, and their places in the
// release list are compared after the root is gone. Blocks below m are released too, but their
// places are not checked.
TEST_F(PropertyMemory, DestructionDeletesChildrenInNameOrderThenEntries) {
  std::vector<void*> nodes;
  std::vector<void*> entries;
  {
    t_node root;
    for (const char* name : {"m", "c", "x", "a", "q", "B", "b"}) ASSERT_NE(root.set_child(name, "v"), nullptr);
    ASSERT_NE(root.find_child("m")->set_child("inner", "1"), nullptr);
    ASSERT_NE(root.find_child("m")->find_child("inner")->set_child("deeper", "2"), nullptr);
    for (auto* e = root.children()->first(); e; e = t_node::l_index::next(e)) {
      nodes.push_back(e->value);
      entries.push_back(e);
    }
    EXPECT_EQ(listing(root), "a=v|b=v|B=v|c=v|m=v|q=v|x=v");
    t_counting::released.clear();
  }
  EXPECT_EQ(t_counting::live, 0);
  const auto& order = t_counting::released;
  // The place of a block in the release list, or the list's size if it was never released.
  auto at = [&](void* block) { return std::find(order.begin(), order.end(), block) - order.begin(); };
  // The strict comparison also catches missing nodes, since two of them would share the place at
  // the end.
  for (std::size_t i = 1; i < nodes.size(); ++i) EXPECT_LT(at(nodes[i - 1]), at(nodes[i])) << i;
  long last_node = at(nodes.back());
  for (void* entry : entries) {
    EXPECT_LT(at(entry), static_cast<long>(order.size()));
    // Each entry goes after the last child node, so the index can still be walked while the
    // children are being deleted.
    EXPECT_GT(at(entry), last_node);
  }
}

}  // namespace
