// The hack's Wayland side: one process covers every output with a surface
// of its own, on the layer shell's overlay layer where the compositor has
// it (above panels, keyboard held, ended by input), else a full-screen
// window per output; -window makes one ordinary window. Outputs that come
// and go, change scale or power off are followed through the output set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hack_display.h"

class WaylandDisplay : public HackDisplay {
 public:
  WaylandDisplay();
  ~WaylandDisplay() override;
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;

  std::string Open(const HackOptions& options) override;
  void SetColours(const uint8_t* colourTable) override;
  bool HandleEvents() override;
  void Wait(uint32_t ms) override;
  const std::string& Failure() const override { return failure_; }
  bool Resting() const override;

  int OutputCount() const override { return static_cast<int>(shown_.size()); }
  HackOutput Output(int i) const override { return shown_[static_cast<size_t>(i)]; }
  bool Ready(int i) override;
  bool TakeExposed(int i) override;
  void Put(int i, const uint8_t* indices, int stride, const SurfaceRect* rects, int count, int x, int y,
           int scale) override;
  void ShowCornerText(int i, const std::string* lines, int count, int scale) override;
  void EndFrame(int i) override;
  bool SaveFrame(int i, const std::string& path) override;

  // Registry callbacks.
  void OnGlobal(uint32_t name, const char* interface, uint32_t version);
  void OnGlobalRemove(uint32_t name);

 private:
  struct W;  // the protocol objects, kept out of this header
  class WaylandSurface* SurfaceOf(int i) const;
  void Refresh();
  void AddOutput(uint32_t name, uint32_t version);

  // Outputs announced before the saver knew which surfaces to make.
  struct PendingOutput {
    uint32_t name, version;
  };
  std::vector<PendingOutput> pendingOutputs_;

  std::unique_ptr<W> w_;
  std::vector<HackOutput> shown_;
  std::string failure_;
};
