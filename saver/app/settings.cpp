#include "app/settings.h"

#include "app/settings_dialog_ids.h"
#include "scene/scene.h"

Settings SaverSettings;

const char* const kSettingNames[kSettingCount] = {"Obj", "Direct", "Bgm", "Size"};

namespace {
int32_t* Field(Settings* s, int i) {
  int32_t* fields[kSettingCount] = {&s->Obj, &s->Direct, &s->Bgm, &s->Size};
  return fields[i];
}
}  // namespace

void ReadSettingsFrom(SettingsStore& store, Settings* settings) {
  for (int i = 0; i < kSettingCount; ++i) {
    const StoredValue v = store.Query(kSettingNames[i]);
    if (!v.found || v.type != kRegDword || v.size != 4) continue;
    const uint32_t raw = v.bytes[0] | (v.bytes[1] << 8) | (v.bytes[2] << 16) |
                         (static_cast<uint32_t>(v.bytes[3]) << 24);
    *Field(settings, i) = static_cast<int32_t>(raw);
  }
  settings->Obj = BoundItemCount(settings->Obj);
}

void WriteSettingsTo(SettingsStore& store, const Settings& settings) {
  Settings copy = settings;
  for (int i = 0; i < kSettingCount; ++i)
    store.SetDword(kSettingNames[i], static_cast<uint32_t>(*Field(&copy, i)));
}

bool ObjAcceptedByDialog(uint32_t typed) {
  return typed >= static_cast<uint32_t>(kSceneItemsMin) && typed <= static_cast<uint32_t>(kSceneItemsMax);
}

int SizeRadioButton(int32_t size) {
  if (size < 1 || size > 3) return 0;
  return IDC_BGM + size;
}
