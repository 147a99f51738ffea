// The mouse-move rule that ends the saver, the same in every front end: a
// move that finds the pointer away from where it was at set-up counts; the
// fifth such move ends the saver. The start position is never updated and
// there is no distance threshold.
#pragma once

class MouseMoveRule {
 public:
  void Start(int x, int y) {
    startX_ = x;
    startY_ = y;
    count_ = 0;
  }
  // True when this move ends the saver.
  bool Moved(int x, int y) {
    if (x == startX_ && y == startY_) return false;
    if (count_ > 3) {
      count_ = 0;
      return true;
    }
    ++count_;
    return false;
  }
  int count() const { return count_; }

 private:
  int startX_ = 0;
  int startY_ = 0;
  int count_ = 0;
};
