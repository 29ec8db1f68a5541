// Tests of status objects and their exceptions.
#include <gtest/gtest.h>

#include "frame/array.h"
#include "frame/list.h"
#include "frame/map.h"
#include "frame/tstring.h"

namespace {

using t_bytes = n_frame::t_array<unsigned char>;
using t_status = t_bytes::t_exception;

// A status acts when its life ends, so each one stands in its own braces inside the macro. Codes 0
// and 1 both count as success.
TEST(Status, SuccessCodesNeverThrow) {
  t_bytes a;
  EXPECT_NO_THROW({ t_status s(&a, 0); });
  EXPECT_NO_THROW({ t_status s(&a, 1); });
}

TEST(Status, HandledFailureDoesNotThrow) {
  t_bytes a;
  EXPECT_NO_THROW({
    t_status s(&a, -1);
    s.mark_handled();
  });
}

TEST(Status, DiscardedFailureThrowsItsContainerAndKind) {
  t_bytes a;
  try {
    { t_status s(&a, -1); }
    // Reached only if the end of the inner block did not throw.
    FAIL() << "nothing thrown";
  } catch (n_frame::t_exception& e) {
    EXPECT_EQ(e.kind(), 1);
    // The catch sees only the common base; the container and the code belong to the concrete type
    // and need the cast.
    auto* s = dynamic_cast<t_status*>(&e);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->container(), &a);
    EXPECT_EQ(s->code(), -1);
  }
}

TEST(Status, CatchableAsThrowBase) {
  t_bytes a;
  using t_base = n_frame::t_throw<t_bytes, t_status>;
  EXPECT_THROW({ t_status s(&a, -1); }, t_base);
}

// Copying hands the duty to throw to the copy and marks the original as handled. The copy throws
// at the end of the inner try, and the original then ends silently, so the count is 1 and not 2.
TEST(Status, CopiedFailureThrowsOnceFromTheCopy) {
  t_bytes a;
  int thrown = 0;
  try {
    t_status original(&a, -1);
    try {
      t_status copy(original);
      EXPECT_TRUE(original.handled());
      EXPECT_FALSE(copy.handled());
    } catch (t_status&) {
      ++thrown;
    }
  } catch (t_status&) {
    ++thrown;  // the original must not throw again
  }
  EXPECT_EQ(thrown, 1);
}

// The status an operation returns carries the number of its container family, whatever the element
// type: both arrays in these tests give 1.
TEST(Status, FamilyNumbers) {
  using t_str = n_character::t_string;
  n_frame::t_list1<t_str> l1;
  n_frame::t_list2<t_str> l2;
  n_frame::t_map<unsigned, QTBstrBuffer<256>> map;
  n_frame::t_array<t_str> strings;
  EXPECT_EQ(l1.clear().kind(), 3);
  EXPECT_EQ(l2.remove_last().kind(), 4);
  EXPECT_EQ(map.clear().kind(), 5);
  EXPECT_EQ(strings.clear().kind(), 1);
}

}  // namespace
