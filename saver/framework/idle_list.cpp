#include "framework/idle_list.h"

int IdleList::Add(IdleCallback callback, void* context) {
  if (count_ >= kIdleMax) return 0;
  entries_[count_++] = IdleEntry{callback, context};
  return 1;
}

int IdleList::Remove(IdleCallback callback, void* context) {
  int found = -1;
  for (int i = 0; i < count_; ++i) {
    if (entries_[i].callback == callback && entries_[i].context == context) {
      found = i;
      break;
    }
  }
  if (found < 0) return 0;
  if (found <= cursor_ && cursor_ > 0) --cursor_;
  for (int i = found; i + 1 < count_; ++i) entries_[i] = entries_[i + 1];
  --count_;
  entries_[count_] = IdleEntry{};
  return 1;
}

void IdleList::RunNext() {
  if (count_ == 0) return;
  if (cursor_ >= count_) cursor_ = 0;
  const IdleEntry entry = entries_[cursor_];
  entry.callback(entry.context);
  ++cursor_;
}
