#include "framework/idle_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> ran;

void Record(void* context) { ran.push_back(*static_cast<int*>(context)); }
void Other(void*) {}

struct IdleListTest : ::testing::Test {
  void SetUp() override { ran.clear(); }
  IdleList list;
  int ids[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(IdleListTest, HoldsEightEntriesAndRefusesTheNinth) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list.Add(Record, &ids[i]), 1) << i;
  EXPECT_EQ(list.Add(Record, &ids[8]), 0);
  EXPECT_EQ(list.Count(), 8);
  EXPECT_EQ(list.At(7).context, &ids[7]);
}

TEST_F(IdleListTest, RunsOneEntryPerCallInTurnAndWraps) {
  for (int i = 0; i < 3; ++i) list.Add(Record, &ids[i]);
  for (int i = 0; i < 7; ++i) list.RunNext();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

TEST_F(IdleListTest, RemovingAnAbsentEntryReturnsZeroAndChangesNothing) {
  for (int i = 0; i < 3; ++i) list.Add(Record, &ids[i]);
  list.RunNext();
  list.RunNext();
  // Same callback with another context, another callback with a listed
  // context: neither matches.
  EXPECT_EQ(list.Remove(Record, &ids[5]), 0);
  EXPECT_EQ(list.Remove(Other, &ids[1]), 0);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Cursor(), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.At(i).context, &ids[i]);
}

// Cursor 2 (entry 2 runs next). Removing an entry at or before the cursor
// moves the cursor back by one; removing one after it leaves the cursor
// alone. (The rule is made for an entry that removes itself while it runs,
// when the cursor still points at it: see AnEntryMayRemoveItselfWhileRunning.)
TEST_F(IdleListTest, RemovalMovesTheCursorBackOnlyForEntriesAtOrBeforeIt) {
  struct Case {
    int removed;
    int cursorAfter;
    std::vector<int> nextRuns;
  };
  const Case cases[] = {
      {0, 1, {2, 3, 1}},
      {1, 1, {2, 3, 0}},
      {2, 1, {1, 3, 0}},  // the entry at the cursor itself
      {3, 2, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    IdleList l;
    for (int i = 0; i < 4; ++i) l.Add(Record, &ids[i]);
    l.RunNext();
    l.RunNext();
    ran.clear();
    ASSERT_EQ(l.Cursor(), 2);
    EXPECT_EQ(l.Remove(Record, &ids[c.removed]), 1);
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Cursor(), c.cursorAfter) << "removed " << c.removed;
    for (int i = 0; i < 3; ++i) l.RunNext();
    EXPECT_EQ(ran, c.nextRuns) << "removed " << c.removed;
  }
}

TEST_F(IdleListTest, CursorAtZeroStaysAtZero) {
  list.Add(Record, &ids[0]);
  list.Add(Record, &ids[1]);
  EXPECT_EQ(list.Remove(Record, &ids[0]), 1);
  EXPECT_EQ(list.Cursor(), 0);
  list.RunNext();
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

// The running entry removes itself (a window destroyed inside its frame):
// the entry after it runs next.
void RemoveSelf(void* context);
IdleList* selfList;
void RemoveSelf(void* context) {
  ran.push_back(*static_cast<int*>(context));
  selfList->Remove(RemoveSelf, context);
}

TEST_F(IdleListTest, AnEntryMayRemoveItselfWhileRunning) {
  selfList = &list;
  list.Add(Record, &ids[0]);
  list.Add(RemoveSelf, &ids[1]);
  list.Add(Record, &ids[2]);
  list.RunNext();
  list.RunNext();
  list.RunNext();
  list.RunNext();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(IdleListTest, EmptyListRunsNothing) {
  list.RunNext();
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(list.Empty());
}

}  // namespace
