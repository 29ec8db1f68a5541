// Tests of the allocator and the counted pointers.
#include <gtest/gtest.h>

#include "frame/allocator.h"
#include "frame/array.h"
#include "frame/counted.h"
#include "frame/tstring.h"

using n_memory::t_allocator;

namespace {

// Counts its living objects so that tests can detect a payload that is leaked or destroyed twice.
// Only the int constructor raises alive, so a copied probe would throw the count off. Tests that
// check the count set it to 0 first.
struct l_probe {
  static int alive;
  int value = 0;
  int untouched;  // left to the zero-filled block
  explicit l_probe(int v = 7) : value(v) { ++alive; }
  ~l_probe() { --alive; }
};
int l_probe::alive = 0;

using t_ptr = n_memory::t_count<t_allocator>::t_pointer_auto<l_probe>;

TEST(Allocator, BlocksAreZeroFilled) {
  unsigned char* b = static_cast<unsigned char*>(t_allocator::allocate(4096));
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(b[i], 0);
  t_allocator::release(b);
  t_allocator::release(nullptr);
}

TEST(Allocator, InjectedFailureHitsTheNthAllocation) {
  // Counting starts at this call and the failure happens once: the second request fails and the
  // third succeeds again.
  t_allocator::fail_nth(2);
  void* first = t_allocator::allocate(8);
  void* second = t_allocator::allocate(8);
  void* third = t_allocator::allocate(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  t_allocator::release(first);
  t_allocator::release(third);
}

// Every request that finds no memory counts, whoever absorbs it: a block,
// an array beyond 32 bits, a string that stays empty, a byte array's growth.
TEST(Allocator, EveryFailedRequestIsCounted) {
  struct l_big { char bytes[1024]; };
  // The counter runs on across tests, so only the difference from this starting value means
  // anything.
  std::uint64_t before = t_allocator::failures();
  t_allocator::fail_nth(1);
  EXPECT_EQ(t_allocator::allocate(8), nullptr);
  EXPECT_EQ(t_allocator::failures(), before + 1);
  // No failure is injected here. 1024 bytes times 2^22 is 2^32, one more than 32 bits can hold,
  // and the refusal counts like a lack of memory.
  EXPECT_EQ(t_allocator::allocate_array<l_big>(std::size_t{1} << 22), nullptr);
  EXPECT_EQ(t_allocator::failures(), before + 2);
  n_character::t_string text;
  t_allocator::fail_nth(1);
  text.assign("absorbed");
  EXPECT_EQ(text.chars(), nullptr);
  EXPECT_EQ(t_allocator::failures(), before + 3);
  n_frame::t_array<unsigned char> bytes;
  t_allocator::fail_nth(1);
  EXPECT_EQ(bytes.grow_to(16), nullptr);
  EXPECT_EQ(t_allocator::failures(), before + 4);
  // What succeeds counts nothing.
  text.assign("kept");
  void* block = t_allocator::allocate(8);
  t_allocator::release(block);
  EXPECT_EQ(t_allocator::failures(), before + 4);
}

TEST(Allocator, ArraysConstructAndDestroyEveryElement) {
  l_probe::alive = 0;
  l_probe* a = t_allocator::allocate_array<l_probe>(5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(l_probe::alive, 5);
  EXPECT_EQ(a[4].value, 7);
  EXPECT_EQ(a[4].untouched, 0);
  // Only the pointer is passed, so the number of elements to destroy has to be known from the
  // allocation itself.
  t_allocator::release_array(a);
  EXPECT_EQ(l_probe::alive, 0);
}

TEST(Allocator, ArrayBeyond32BitsFailsInsteadOfWrapping) {
  struct l_big { char bytes[1024]; };
  // Cut to 32 bits, both sizes would be 0: 2^10 times 2^22 is 2^32, and 2^10 times 2^42 is 2^52. A
  // wrapped size would give a tiny block for millions of elements.
  EXPECT_EQ(t_allocator::allocate_array<l_big>(std::size_t{1} << 22), nullptr);
  EXPECT_EQ(t_allocator::allocate_array<l_big>(std::size_t{1} << 42), nullptr);
}

TEST(Memory, PrimitivesIgnoreNullAndZero) {
  char a[8] = "abcdefg";
  n_memory::memory_copy(nullptr, a, 3);
  n_memory::memory_copy(a, nullptr, 3);
  n_memory::memory_zero(nullptr, 3);
  n_memory::memory_move(a, 0, a + 1);
  EXPECT_STREQ(a, "abcdefg");
  // Clears the bytes at 5 and 6, so the text now ends after "abcde".
  n_memory::memory_zero(a + 5, 2);
  EXPECT_STREQ(a, "abcde");
}

TEST(Memory, MoveHandlesOverlapBothWays) {
  char a[10] = "012345678";
  // The order of arguments is source, size, destination. A plain forward copy would overwrite "2"
  // to "4" before reading them; the correct result is "01", then "01234", then the untouched "78".
  n_memory::memory_move(a, 5, a + 2);  // from 0 to 2
  EXPECT_EQ(std::string(a, 9), "010123478");
  char b[10] = "012345678";
  // The other direction: "23456" moves to the front and "5678" stays behind it. Here a backward
  // copy would do the damage.
  n_memory::memory_move(b + 2, 5, b);  // from 2 to 0
  EXPECT_EQ(std::string(b, 9), "234565678");
}

TEST(CountedPointer, CreateSharesResetsAndFreesOnce) {
  l_probe::alive = 0;
  t_ptr a;
  EXPECT_EQ(a.target(), nullptr);
  ASSERT_NE(a.create(42), nullptr);
  EXPECT_EQ(a.holder()->count, 1);
  EXPECT_EQ(a->value, 42);
  EXPECT_EQ(a->untouched, 0);
  {
    t_ptr b(a);
    EXPECT_EQ(a.holder()->count, 2);
    // Self-assignment must neither add a share nor lose one.
    b = b;  // self-assignment
    EXPECT_EQ(a.holder()->count, 2);
    // Giving up one of two shares leaves the payload to b, and it is destroyed only when b goes
    // out of scope.
    a.reset();
    EXPECT_EQ(l_probe::alive, 1);
    EXPECT_EQ(b.holder()->count, 1);
  }
  EXPECT_EQ(l_probe::alive, 0);
}

TEST(CountedPointer, CreateOverTheOnlyShareDestroysTheOldPayload) {
  l_probe::alive = 0;
  t_ptr a;
  a.create(1);
  // Creating anew gives up the old share first. It was the only one, so the first probe is
  // destroyed and one is alive, not two.
  a.create(2);
  EXPECT_EQ(l_probe::alive, 1);
  EXPECT_EQ(a->value, 2);
}

TEST(CountedPointer, FailedCreateLeavesEmptyAndReleasesThePrevious) {
  l_probe::alive = 0;
  t_ptr a;
  a.create(1);
  t_allocator::fail_nth(1);
  // The old share is given up even when the new block cannot be had, so the pointer ends up empty
  // instead of keeping value 1.
  EXPECT_EQ(a.create(2), nullptr);
  EXPECT_EQ(a.target(), nullptr);
  EXPECT_EQ(l_probe::alive, 0);
}

// An allocator that counts the blocks it has out.
struct t_counting_allocator {
  static inline int out = 0;
  static void* allocate(std::size_t size) {
    ++out;
    return t_allocator::allocate(size);
  }
  static void release(void* block) {
    if (block) --out;
    t_allocator::release(block);
  }
};

struct l_refusing {
  explicit l_refusing(int) { throw 5; }
};

TEST(CountedPointer, APayloadWhoseConstructionThrowsTakesItsBlockWithIt) {
  n_memory::t_count<t_counting_allocator>::t_pointer_auto<l_refusing> p;
  // The block is obtained before the payload is constructed in it. The exception reaches the
  // caller unchanged, but the block must be released on the way and p must stay empty.
  EXPECT_THROW(p.create(1), int);
  EXPECT_EQ(t_counting_allocator::out, 0);
  EXPECT_FALSE(p);
}

TEST(CountedPointer, SharingAPointerThatSharesTheSameHolderKeepsIt) {
  l_probe::alive = 0;
  t_ptr a;
  a.create(3);
  t_ptr b(a);
  // Both pointers already share one holder, so the share given up and the share taken cancel out
  // and the count stays 2.
  a = b;
  EXPECT_EQ(a.holder()->count, 2);
  EXPECT_EQ(l_probe::alive, 1);
}

TEST(CountedPointer, HolderNotItsOwnOwnerIsLeftAlone) {
  l_probe::alive = 0;
  t_ptr a;
  a.create(3);
  // The address is saved because a forgets it on reset, and the test must still free the holder by
  // hand.
  auto* h = a.holder();
  h->owner = nullptr;  // no longer counted: pointer operations must not touch it
  a.reset();
  EXPECT_EQ(l_probe::alive, 1);
  // Makes the holder its own owner again, with no shares left, so that release accepts it and
  // destroys the probe. Without this step the block would leak.
  h->owner = h;
  h->count = 0;
  n_memory::t_count<t_allocator>::release(h);
  EXPECT_EQ(l_probe::alive, 0);
}

}  // namespace
