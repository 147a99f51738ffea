#include <gtest/gtest.h>

#include "scene/mouse_move_rule.h"

namespace {

TEST(MouseMoveRule, TheFifthMoveAwayFromTheStartEnds) {
  MouseMoveRule rule;
  rule.Start(100, 200);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(rule.Moved(101 + i, 200)) << i;
  EXPECT_TRUE(rule.Moved(50, 50));
  EXPECT_EQ(rule.count(), 0);
}

TEST(MouseMoveRule, MovesAtTheStartPositionDoNotCount) {
  MouseMoveRule rule;
  rule.Start(10, 10);
  // One pixel off and back, four times: only the off-start messages count.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(rule.Moved(11, 10));
    EXPECT_FALSE(rule.Moved(10, 10));
  }
  EXPECT_EQ(rule.count(), 4);
  EXPECT_FALSE(rule.Moved(10, 10));
  EXPECT_TRUE(rule.Moved(10, 9));
}

}  // namespace
