// The player on the fake timer with the recording device: songs built in
// the test are loaded as resources, and the test fires the timer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_music_timer.h"
#include "midi_out_recorder.h"
#include "music/midi_player.h"
#include "music/music_resource_posix.h"

class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeTimers::Reset();
    MidiRecorder::Clear();
    MidiRecorder::Watch(&player_);
  }
  void TearDown() override {
    MidiRecorder::Watch(nullptr);
    for (const std::string& n : names_) MusicRegisterResource(n.c_str(), "MIDI", nullptr, 0);
  }
  // Loads a file built in the test as a resource of its own name.
  bool Load(const std::vector<uint8_t>& image) {
    images_.push_back(image);
    names_.push_back("TEST_SONG_" + std::to_string(names_.size()));
    MusicRegisterResource(names_.back().c_str(), "MIDI", images_.back().data(),
                          static_cast<uint32_t>(images_.back().size()));
    return player_.Load(names_.back().c_str(), "MIDI");
  }
  // Moves the music clock to the current timer's due time and fires it.
  void Fire(int times = 1) {
    for (int i = 0; i < times; ++i) {
      FakeTimers::Get().now = FakeTimers::LastDue();
      player_.OnTimer(player_.CurrentTimer());
    }
  }
  // Short messages recorded from index `from` on.
  std::vector<uint32_t> Shorts(size_t from = 0) {
    std::vector<uint32_t> out;
    std::vector<MidiRecord> r = MidiRecorder::Records();
    for (size_t i = from; i < r.size(); ++i)
      if (r[i].kind == MidiRecord::kShort) out.push_back(r[i].message);
    return out;
  }
  MidiPlayer player_;
  std::vector<std::vector<uint8_t>> images_;
  std::vector<std::string> names_;
};
