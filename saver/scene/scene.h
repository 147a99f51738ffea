// The scene: flakes drifting behind two corner decorations, the cat with its
// box, and the items it calls down. Plain state with a reset, an update and
// a draw; the window owns the back buffer and the pacing. Drawing goes to a
// sink called as sink(pattern, x, y), so the scene knows nothing of how
// patterns are drawn.
#pragma once

#include <cstdint>

#include "scene/scene_constants.h"

class Scene;

// The values of an actor's state and phase; the record keeps them as plain
// 32-bit numbers.
enum FlakeState : int32_t { kFlakeHidden = 0, kFlakeVisible = 1 };
enum ItemState : int32_t { kItemGone = 0, kItemFalling = 1, kItemSettled = 2, kItemWaiting = 3 };
enum CatState : int32_t { kCatVisible = 1 };
enum CatPhase : int32_t {
  kCatWalkingIn = 0,
  kCatGoingUp = 1,
  kCatComingDown = 2,
  kCatCalling = 3,
  kCatWalkingOut = 4,
};

// One record for the cat, the items and the flakes.
struct Actor {
  Scene* owner = nullptr;  // the scene that holds this actor
  double x = 0.0;
  double y = 0.0;
  int32_t tick = 0;   // cat: frames spent in the current step of its phase
  int32_t pose = 0;   // cat: pose 0..4; flake: colour 0..2; item: kind 0..3
  int32_t state = 0;  // FlakeState, ItemState; the cat's is always kCatVisible
  int32_t phase = 0;  // cat: CatPhase

  // x, y, pose and state to zero; tick, phase and owner stay.
  void Clear();
};

// The scene's one source of randomness: a 32-bit linear congruential
// generator that starts at 1 and is never seeded otherwise, so every run
// shows the same sequence of behaviours.
class SceneRandom {
 public:
  // Where the sequence starts; a scene of its own on another monitor
  // starts elsewhere in it (SceneSeed).
  void Seed(uint32_t state) { state_ = state; }
  int R() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  // R() % n for n > 0. A scene too small to divide (n <= 0, as in a preview
  // window less than two pixels wide) takes 0, still drawing the number so
  // that the sequence stays the same.
  int Below(int n) {
    const int r = R();
    return n > 0 ? r % n : 0;
  }
  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = 1;
};

// Integer part of a position, truncated toward zero, as drawing takes it.
inline int Trunc(double v) { return static_cast<int>(v); }

// The number of items in play, bounded to 0..kSceneItems, so that the item
// array can never be overrun.
int32_t BoundItemCount(int32_t obj);

// Pattern numbers of the archive the scene draws.
enum ScenePattern {
  kPatCat = 0, kPatCatSmall = 5,
  kPatLeftCorner = 10, kPatRightCorner = 11,
  kPatLeftCornerSmall = 12, kPatRightCornerSmall = 13,
  kPatItem = 14, kPatItemSmall = 18,
  kPatBox = 22, kPatBoxSmall = 23,
  kPatFlake = 24,
};

class Scene {
 public:
  Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // ResetScene: clears all items, starts every flake in index order, starts
  // the cat, and takes the speed scale S = W / 640. W and H are the scene
  // size; obj the number of items in play (bounded to 0..100); preview
  // selects the small patterns.
  void ResetScene(int width, int height, int obj, bool preview);

  // One frame's update: flakes, then the cat, then the first Obj items.
  // bufferWidth and bufferHeight are the back buffer's current size.
  void Update(int bufferWidth, int bufferHeight);

  // One frame's draws in the scene's literal order, back to front: for each
  // flake the two corner decorations and the flake, then the box and the
  // cat, then the items. Up to 200 decoration draws, nearly all of them
  // covered again by the next pair; kept as the reference for Draw.
  template <class Sink>
  void DrawLiteral(int bufferWidth, Sink&& sink) const;

  // The same picture with the decorations drawn once: the visible flakes
  // 0..98, the two decorations, flake 99, then the box, the cat and the
  // items. Every draw copies its opaque pixels over whatever is there, so a
  // pixel ends as the last draw that covers it leaves it. In the literal
  // order a decoration pixel is drawn after every flake but the last, and
  // the last flake after every decoration; the pair drawn once between them
  // keeps both, and with them every pixel. The sink sees fewer calls only.
  template <class Sink>
  void Draw(int bufferWidth, Sink&& sink) const;

  SceneRandom& random() { return random_; }
  int W() const { return width_; }
  int H() const { return height_; }
  double S() const { return speed_; }
  int Obj() const { return obj_; }
  bool preview() const { return preview_; }

  Actor items[kSceneItems];
  Actor cat;
  Actor flakes[kSceneFlakes];

 private:
  SceneRandom random_;
  int width_ = 640;
  int height_ = 480;
  double speed_ = 1.0;
  int obj_ = 0;
  bool preview_ = false;
};

// The three behaviours over an Actor.
struct Flake {
  static void Init(Actor& a);
  static void Update(Actor& a, int bufferWidth, int bufferHeight);
  // The two corner decorations, then the flake when it is visible.
  template <class Sink>
  static void Draw(const Actor& a, int bufferWidth, Sink&& sink);
  // The parts of Draw: the flake alone, and the decorations alone.
  template <class Sink>
  static void DrawFlake(const Actor& a, Sink&& sink);
  template <class Sink>
  static void DrawDecorations(const Scene& s, int bufferWidth, Sink&& sink);
};

struct Item {
  static void Update(Actor& a);
  template <class Sink>
  static void Draw(const Actor& a, Sink&& sink);
};

struct Cat {
  static void Init(Actor& a);
  static void Update(Actor& a, int bufferWidth);
  template <class Sink>
  static void Draw(const Actor& a, Sink&& sink);
};

template <class Sink>
void Flake::DrawDecorations(const Scene& s, int bufferWidth, Sink&& sink) {
  if (s.preview()) {
    sink(kPatLeftCornerSmall, 0, 0);
    sink(kPatRightCornerSmall, bufferWidth - 70, 0);
  } else {
    sink(kPatLeftCorner, 0, 0);
    sink(kPatRightCorner, bufferWidth - 280, 0);
  }
}

template <class Sink>
void Flake::DrawFlake(const Actor& a, Sink&& sink) {
  if (a.state == kFlakeVisible) sink(kPatFlake + a.pose, Trunc(a.x), Trunc(a.y));
}

template <class Sink>
void Flake::Draw(const Actor& a, int bufferWidth, Sink&& sink) {
  DrawDecorations(*a.owner, bufferWidth, sink);
  DrawFlake(a, sink);
}

template <class Sink>
void Item::Draw(const Actor& a, Sink&& sink) {
  if (a.state != kItemFalling && a.state != kItemSettled) return;
  const int base = a.owner->preview() ? kPatItemSmall : kPatItem;
  sink(base + a.pose, Trunc(a.x), Trunc(a.y));
}

template <class Sink>
void Cat::Draw(const Actor& a, Sink&& sink) {
  if (a.state != kCatVisible) return;
  const int ground = (a.owner->H() / 4) * 3;
  if (a.owner->preview()) {
    sink(kPatBoxSmall, Trunc(a.x) - 15, ground + 4);
    sink(kPatCatSmall + a.pose, Trunc(a.x), Trunc(a.y));
  } else {
    sink(kPatBox, Trunc(a.x) - 70, ground + 15);
    sink(kPatCat + a.pose, Trunc(a.x), Trunc(a.y));
  }
}

template <class Sink>
void Scene::DrawLiteral(int bufferWidth, Sink&& sink) const {
  for (const Actor& f : flakes) Flake::Draw(f, bufferWidth, sink);
  Cat::Draw(cat, sink);
  for (int i = 0; i < obj_; ++i) Item::Draw(items[i], sink);
}

template <class Sink>
void Scene::Draw(int bufferWidth, Sink&& sink) const {
  constexpr int last = kSceneFlakes - 1;
  for (int i = 0; i < last; ++i) Flake::DrawFlake(flakes[i], sink);
  Flake::DrawDecorations(*this, bufferWidth, sink);
  Flake::DrawFlake(flakes[last], sink);
  Cat::Draw(cat, sink);
  for (int i = 0; i < obj_; ++i) Item::Draw(items[i], sink);
}
