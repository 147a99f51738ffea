// The saver's four settings, their registry form and the checks made on
// them. The registry itself is reached through SettingsStore, so the rules
// here run the same against the real registry and against a test store.
#pragma once

#include <cstdint>

#include "scene/scene_constants.h"

struct Settings {
  int32_t Obj = kSceneDefaultItems;  // items the cat calls down (10..50 from the dialog)
  int32_t Direct = 0;                // nonzero: try the full-screen mode
  int32_t Bgm = 1;                   // nonzero: play the music in saver mode
  int32_t Size = 1;                  // 1: 640x480, 2: 800x600, 3: 1024x768
};

// The program-wide settings: read at every start, changed by the dialog,
// read by the saver window and the scene.
extern Settings SaverSettings;

constexpr char kSettingsKey[] = "Software\\MipoSV3\\Config";
constexpr int kSettingCount = 4;
// The value names, in the order they are read and written.
extern const char* const kSettingNames[kSettingCount];

constexpr uint32_t kRegDword = 4;  // the registry's REG_DWORD type code

// What one registry query gave.
struct StoredValue {
  bool found = false;  // the query succeeded (a value longer than 4 bytes fails)
  uint32_t type = 0;
  uint32_t size = 0;   // bytes returned, at most 4
  uint8_t bytes[4] = {0, 0, 0, 0};
};

// An open settings key.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual StoredValue Query(const char* name) = 0;
  virtual void SetDword(const char* name, uint32_t value) = 0;
};

// Reads the four values into `settings`. A value that is missing, not a
// REG_DWORD or shorter than 4 bytes keeps the setting as it was. An Obj
// outside 0..100 is bounded into that range in memory (the store keeps what
// it holds), so the scene's item array can never be overrun.
void ReadSettingsFrom(SettingsStore& store, Settings* settings);
// Writes the four values, in order, as REG_DWORDs.
void WriteSettingsTo(SettingsStore& store, const Settings& settings);

// The dialog's check at OK: the number typed is 10..50.
bool ObjAcceptedByDialog(uint32_t typed);
// The radio button to check for a Size, or 0 when Size is outside 1..3 and
// no resolution is selected.
int SizeRadioButton(int32_t size);

// The platform: reads and writes the program-wide settings under
// HKEY_CURRENT_USER\Software\MipoSV3\Config, creating the key if needed.
// When the key cannot be opened, reading keeps the settings and writing
// does nothing.
void ReadSettings();
void WriteSettings();
