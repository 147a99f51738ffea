// Allocations whose size comes from the music file go through here: the
// file's size is limited, and a test can make them fail as a machine short
// of memory would (std::bad_alloc), to show that a failed load leaves the
// saver running silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest music item the player reads: far above any background song
// (the shipped one is a few kilobytes), and small enough that the records
// built from it stay within a few tens of megabytes.
constexpr uint32_t kMaxMusicBytes = 4u << 20;

namespace MusicMemory {
// Throws std::bad_alloc when a test has set a limit below `bytes`.
void Check(size_t bytes);
// Test seam: allocations above `bytes` fail; SIZE_MAX (the default) lets
// every one through. Also forgets the largest size asked so far.
void FailAbove(size_t bytes);
// The largest allocation asked through Check since the last FailAbove.
size_t LargestAsked();
}  // namespace MusicMemory

template <class T>
void MusicReserve(std::vector<T>& v, size_t count) {
  MusicMemory::Check(count * sizeof(T));
  v.reserve(count);
}
template <class T>
void MusicResize(std::vector<T>& v, size_t count) {
  MusicMemory::Check(count * sizeof(T));
  v.resize(count);
}
