// When a hack waiting for the music turn takes it: at once when nobody
// holds it, and from a holder whose alive mark has not changed for five
// seconds of the waiting hack's clock.
#include "music_turn_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// One look at the turn and the answer it should get. Looks are not independent: each answer rests
// on the holder, mark and time that the watch remembers from the looks before it in the same case.
struct Look {
  uint32_t ms;
  unsigned long holder;
  std::optional<uint32_t> mark;
  bool take;  // what the watch should answer
};

struct Case {
  const char* name;
  std::vector<Look> looks;
};

// Two different window ids, both nonzero, since a holder of 0 stands for nobody.
constexpr unsigned long kA = 0x400001, kB = 0x600001;
constexpr std::nullopt_t kNoMark = std::nullopt;

// Five seconds run from the last change of holder or mark, and the exact limit already counts.
// With the mark last changing at 3000, the look at 7999 is 4999 ms later and must wait, while the
// one at 8000 takes the turn. In the wrap case 0xFFFFF000 + 5000 becomes 904, so only an unsigned
// difference of the two times still gives 5000.
const Case kCases[] = {
    {"nobody holds the turn", {{0, 0, kNoMark, true}, {1000, 0, kNoMark, true}}},
    {"a holder that marks keeps its turn",
     {{0, kA, 1, false}, {1000, kA, 3, false}, {2000, kA, 5, false}, {3000, kA, 7, false},
      {4000, kA, 9, false}, {5000, kA, 11, false}, {6000, kA, 13, false}, {30000, kA, 14, false}}},
    {"a holder whose mark stays loses its turn after five seconds, not before",
     {{0, kA, 7, false}, {1000, kA, 7, false}, {4999, kA, 7, false}, {5000, kA, 7, true}}},
    {"the five seconds count from the last change seen",
     {{0, kA, 7, false}, {3000, kA, 8, false}, {7999, kA, 8, false}, {8000, kA, 8, true}}},
    {"a holder that never marked loses its turn after five seconds",
     {{0, kA, kNoMark, false}, {4000, kA, kNoMark, false}, {5000, kA, kNoMark, true}}},
    {"a new holder gets its five seconds, whatever its mark",
     {{0, kA, 7, false}, {4000, kB, 7, false}, {8999, kB, 7, false}, {9000, kB, 7, true}}},
    {"a holder gone and back again is seen afresh",
     {{0, kA, 7, false}, {4000, 0, kNoMark, true}, {4500, kA, 7, false}, {9000, kA, 7, false},
      {9500, kA, 7, true}}},
    {"a mark that disappears is a change",
     {{0, kA, 7, false}, {4000, kA, kNoMark, false}, {8999, kA, kNoMark, false}}},
    {"the clock may wrap",
     {{0xFFFFF000u, kA, 7, false}, {0xFFFFF000u + 4999, kA, 7, false}, {0xFFFFF000u + 5000, kA, 7, true}}},
};

TEST(MusicTurnWatch, TakesTheTurnWhenFreeOrItsHolderStoppedMarking) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new watch for each case, as what it remembers of one case's holder would change the first
    // answers of the next.
    TurnWatch watch;
    for (const Look& look : c.looks)
      EXPECT_EQ(watch.ShouldTake(look.holder, look.mark, look.ms), look.take) << "at " << look.ms << " ms";
  }
}

}  // namespace
