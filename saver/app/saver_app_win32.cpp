#include "app/saver_app.h"

#include "app/saver_rules.h"
#include "framework/ss_window.h"
#include "music/midi_player.h"
#include "patterns/pattern_table.h"

SaverApp::SaverApp(HINSTANCE instance, HINSTANCE previous, LPCWSTR commandLine, int show,
                   bool preview)
    : SSApp(instance, previous, commandLine, show) {
  // The cursor shows over the preview and hides over the running saver.
  if (previous == nullptr && !RegisterSaverClass(preview ? IDC_ARROW : nullptr)) return;
  if (PatEntryDAR(0, kScenePatterns, instance, "MIPOSV3_DAR", "DAR", nullptr) < kScenePatterns) {
    MessageBoxW(nullptr, L"!PatEntryDAR", nullptr, MB_ICONERROR);
    return;
  }
  // Whatever the Bgm setting: whether it plays is decided at set-up.
  BgmPlayer.Load("BGM", "MIDI");
  loaded = 1;
}

SaverApp::~SaverApp() { PatFreeFrom(0); }
