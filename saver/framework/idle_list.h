// The application's idle list: up to eight callbacks that the message pump
// runs in turn, one each time it finds the queue empty. A fixed array, so
// adding, running and removing entries never allocates.
#pragma once

#include <cstdint>

constexpr int kIdleMax = 8;

using IdleCallback = void (*)(void* context);

struct IdleEntry {
  IdleCallback callback;
  void* context;
};

class IdleList {
 public:
  // 1 when added, 0 when the list already holds kIdleMax entries.
  int Add(IdleCallback callback, void* context);

  // Removes the first entry whose callback and context both match: 1, or 0
  // (nothing changed) when there is none. Removing an entry at or before the
  // cursor moves the cursor back by one, so that the entry that followed the
  // running one still runs next.
  int Remove(IdleCallback callback, void* context);

  // Runs the entry at the cursor, wrapping to the first one when the cursor
  // has passed the end, and moves the cursor on. Nothing when empty.
  void RunNext();

  bool Empty() const { return count_ == 0; }
  int Count() const { return count_; }
  int Cursor() const { return cursor_; }
  const IdleEntry& At(int index) const { return entries_[index]; }

 private:
  int32_t cursor_ = 0;  // index of the next entry to run
  int32_t count_ = 0;
  IdleEntry entries_[kIdleMax] = {};
};
