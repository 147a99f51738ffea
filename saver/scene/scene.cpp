/*
 * Advances the scene frame by frame: ResetScene places the actors, then each Update steps the
 * flakes, the cat and the items in play. Actors read size, speed and random numbers through their
 * owner, and since they share one generator, adding, dropping or reordering a draw shifts what the
 * others do later. The cat steers the items: entering its calling phase sets them waiting, and
 * leaving it clears them.
 */
#include "scene/scene.h"

int32_t BoundItemCount(int32_t obj) {
  if (obj < 0) return 0;
  if (obj > kSceneItems) return kSceneItems;
  return obj;
}

void Actor::Clear() {
  x = 0.0;
  y = 0.0;
  pose = 0;
  state = 0;  // hidden or gone
}

Scene::Scene() {
  for (Actor& a : items) a.owner = this;
  cat.owner = this;
  for (Actor& a : flakes) a.owner = this;
}

void Scene::ResetScene(int width, int height, int obj, bool preview) {
  width_ = width;
  height_ = height;
  obj_ = BoundItemCount(obj);
  preview_ = preview;
  for (Actor& a : items) a.Clear();
  for (Actor& a : flakes) Flake::Init(a);
  Cat::Init(cat);
  speed_ = width_ / 640.0;
}

void Scene::Update(int bufferWidth, int bufferHeight) {
  for (Actor& f : flakes) Flake::Update(f, bufferWidth, bufferHeight);
  Cat::Update(cat, bufferWidth);
  for (int i = 0; i < obj_; ++i) Item::Update(items[i]);
}

void Flake::Init(Actor& a) {
  Scene& s = *a.owner;
  SceneRandom& rnd = s.random();
  if (rnd.R() % 100 < 50) {
    a.state = kFlakeVisible;
    // The middle half of the width: with W = 640, x runs from 160 to 479.
    a.x = s.W() / 4 + rnd.Below(s.W() / 2);
    a.y = rnd.Below(s.H());
    a.pose = rnd.R() % 3;
  } else {
    a.state = kFlakeHidden;
  }
}

void Flake::Update(Actor& a, int bufferWidth, int bufferHeight) {
  Scene& s = *a.owner;
  SceneRandom& rnd = s.random();
  if (a.state == kFlakeVisible) {
    a.x -= (rnd.R() % 2) * s.S();
    a.y += (rnd.R() % 2 + 1) * s.S();
    if (Trunc(a.x) < -2 || Trunc(a.x) > bufferWidth + 2 || Trunc(a.y) > bufferHeight) a.state = kFlakeHidden;
  } else if (a.state == kFlakeHidden) {
    const int r = rnd.R() % 100;
    if (r == 1) {
      // A new flake at the top edge.
      a.state = kFlakeVisible;
      a.x = rnd.Below(bufferWidth);
      a.y = -2.0;
      a.pose = rnd.R() % 3;
    } else if (r == 2) {
      // A new flake at the right edge, in the upper two thirds.
      a.state = kFlakeVisible;
      a.x = bufferWidth;
      a.y = rnd.Below((bufferHeight / 3) * 2);
      a.pose = rnd.R() % 3;
    }
  }
}

void Item::Update(Actor& a) {
  Scene& s = *a.owner;
  SceneRandom& rnd = s.random();
  // Only a waiting item draws a number here; one that starts also takes its first step below, in
  // the same frame.
  if (a.state == kItemWaiting && rnd.R() % 10 == 1) {
    a.state = kItemFalling;
    a.x = s.W() / 4 + rnd.Below(s.W() / 2);
    a.y = -50.0;
    a.pose = rnd.R() % 4;
  }
  if (a.state == kItemFalling) {
    // With H = 480 and S = 1 the item falls freely to 290, then may stop with a 1 in 20 chance a
    // frame, and stops for certain at 390, its first step past 384.
    if (a.y <= static_cast<double>((s.H() / 5) * 3)) {
      a.y += 10.0 * s.S();
    } else if (a.y >= static_cast<double>((s.H() / 5) * 4)) {
      a.state = kItemSettled;
    } else if (rnd.R() % 20 == 2) {
      a.state = kItemSettled;
    } else {
      a.y += 10.0 * s.S();
    }
  }
}

void Cat::Init(Actor& a) {
  const Scene& s = *a.owner;
  a.x = s.W() + 100;
  a.y = (s.H() / 4) * 3;
  a.pose = 2;
  a.tick = 0;
  a.state = kCatVisible;
  a.phase = kCatWalkingIn;
}

namespace {
void Walk(Actor& a, double speed) {
  a.x -= 2.0 * speed;
  a.tick += 1;
  if (a.tick > 10) {
    a.pose = (a.pose == 2) ? 3 : 2;
    a.tick = 0;
  }
}
}  // namespace

void Cat::Update(Actor& a, int bufferWidth) {
  Scene& s = *a.owner;
  switch (a.phase) {
    case kCatWalkingIn:  // now and then it stops to hop
      Walk(a, s.S());
      // The number is drawn before the position is tested, so the sequence advances wherever the
      // cat is.
      if (s.random().R() % 100 == 1 && bufferWidth / 4 < Trunc(a.x) &&
          Trunc(a.x) < (bufferWidth / 4) * 3) {
        a.phase = kCatGoingUp;
        a.pose = 1;
        a.tick = 0;
      }
      break;
    case kCatGoingUp:
      a.y -= 3.0 * s.S();
      a.tick += 1;
      // Eleven frames of 3 * S each way: at S = 1 the cat rises 33 pixels and the equal descent
      // undoes it.
      if (a.tick > 10) {
        a.pose = 0;
        a.tick = 0;
        a.phase = kCatComingDown;
      }
      break;
    case kCatComingDown:  // at the end of a descent it may start calling
      a.y += 3.0 * s.S();
      a.tick += 1;
      if (a.tick > 10) {
        a.pose = 1;
        a.tick = 0;
        a.phase = kCatGoingUp;
        if (s.random().R() % 8 == 3) {
          a.phase = kCatCalling;
          a.pose = 4;
          a.tick = 0;
          for (int i = 0; i < s.Obj(); ++i) s.items[i].state = kItemWaiting;
        }
      }
      break;
    case kCatCalling:
      a.tick += 1;
      if (a.tick >= 90) {
        a.phase = kCatWalkingOut;
        a.pose = 2;
        a.tick = 0;
        // The whole array is cleared, so items still falling or waiting vanish with the settled
        // ones.
        for (Actor& item : s.items) item.Clear();
      }
      break;
    case kCatWalkingOut:
      Walk(a, s.S());
      break;
    default:
      break;
  }
  // Checked in every phase, so a cat that never called also starts over from the right.
  if (Trunc(a.x) < -400) Init(a);
}
