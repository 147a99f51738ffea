#include "output_set.h"

#include <algorithm>

#include "scene/display_layout.h"

int FractionalWholeScale(uint32_t scale120) {
  // s = n / 120: floor((96 n / 120 + 24) / 96) = floor((n + 30) / 120).
  const uint32_t k = (scale120 + 30) / 120;
  return static_cast<int>(std::clamp<uint32_t>(k, 1, kMaxWholePixelScale));
}

int FractionalDeviceSize(int logical, uint32_t scale120) {
  return static_cast<int>((static_cast<int64_t>(logical) * scale120 + 60) / 120);
}

OutputSet::Output* OutputSet::Get(uint32_t id) {
  for (Output& o : outputs_)
    if (o.id == id) return &o;
  return nullptr;
}

const OutputSet::Output* OutputSet::Find(uint32_t id) const {
  for (const Output& o : outputs_)
    if (o.id == id) return &o;
  return nullptr;
}

void OutputSet::Add(uint32_t id) {
  if (Get(id)) return;
  Output o;
  o.id = id;
  outputs_.push_back(o);
}

void OutputSet::Remove(uint32_t id) {
  outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(), [id](const Output& o) { return o.id == id; }),
                 outputs_.end());
}

void OutputSet::SetScale(uint32_t id, int scale) {
  if (Output* o = Get(id)) o->pendingScale = std::clamp(scale, 1, kMaxWholePixelScale);
}

void OutputSet::SetName(uint32_t id, const std::string& name) {
  if (Output* o = Get(id)) o->pendingName = name;
}

void OutputSet::Done(uint32_t id) {
  Output* o = Get(id);
  if (!o) return;
  o->done = true;
  o->scale = o->pendingScale;
  o->name = o->pendingName;
}

void OutputSet::SetFractionalScale(uint32_t id, uint32_t scale120) {
  if (Output* o = Get(id)) o->scale120 = scale120;
}

void OutputSet::Configure(uint32_t id, int width, int height) {
  Output* o = Get(id);
  if (!o) return;
  o->width = std::max(width, 0);
  o->height = std::max(height, 0);
}

void OutputSet::SetPower(uint32_t id, bool on) {
  if (Output* o = Get(id)) o->on = on;
}

void OutputSet::Close(uint32_t id) {
  if (Output* o = Get(id)) o->closed = true;
}

HackOutput OutputSet::Device(const Output& o) {
  HackOutput d;
  d.id = o.id;
  d.name = o.name;
  d.on = o.on;
  if (o.scale120) {
    d.width = FractionalDeviceSize(o.width, o.scale120);
    d.height = FractionalDeviceSize(o.height, o.scale120);
    d.scale = FractionalWholeScale(o.scale120);
  } else {
    d.width = o.width * o.scale;
    d.height = o.height * o.scale;
    d.scale = o.scale;
  }
  return d;
}

void OutputSet::Shown(std::vector<HackOutput>* out) const {
  out->clear();
  for (const Output& o : outputs_)
    if (o.done && o.width > 0 && o.height > 0 && !o.closed) out->push_back(Device(o));
}

bool OutputSet::Resting() const {
  if (outputs_.empty()) return false;
  for (const Output& o : outputs_)
    if (o.on) return false;
  return true;
}

bool OutputSet::AllClosed() const {
  if (outputs_.empty()) return false;
  for (const Output& o : outputs_)
    if (!o.closed) return false;
  return true;
}
