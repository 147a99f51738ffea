#include "music/music_memory.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace {
std::atomic<size_t> g_failAbove{SIZE_MAX};
std::atomic<size_t> g_largest{0};
}  // namespace

namespace MusicMemory {
void Check(size_t bytes) {
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (bytes > seen && !g_largest.compare_exchange_weak(seen, bytes)) {
  }
  if (bytes > g_failAbove.load(std::memory_order_relaxed)) throw std::bad_alloc();
}
void FailAbove(size_t bytes) {
  g_failAbove = bytes;
  g_largest = 0;
}
size_t LargestAsked() { return g_largest.load(std::memory_order_relaxed); }
}  // namespace MusicMemory
