// The settings' registry shell: opens HKCU\Software\MipoSV3\Config (creating
// it) and lets the portable rules read and write through it.
#include <windows.h>

#include "app/settings.h"

namespace {

class RegistryStore : public SettingsStore {
 public:
  explicit RegistryStore(HKEY key) : key_(key) {}
  StoredValue Query(const char* name) override {
    StoredValue v;
    DWORD type = 0;
    DWORD size = sizeof v.bytes;
    if (RegQueryValueExA(key_, name, nullptr, &type, v.bytes, &size) == ERROR_SUCCESS) {
      v.found = true;
      v.type = type;
      v.size = size;
    }
    return v;
  }
  void SetDword(const char* name, uint32_t value) override {
    const DWORD data = value;
    RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  }

 private:
  HKEY key_;
};

HKEY OpenSettingsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

void ReadSettings() {
  HKEY key = OpenSettingsKey();
  if (key == nullptr) return;
  RegistryStore store(key);
  ReadSettingsFrom(store, &SaverSettings);
  RegCloseKey(key);
}

void WriteSettings() {
  HKEY key = OpenSettingsKey();
  if (key == nullptr) return;
  RegistryStore store(key);
  WriteSettingsTo(store, SaverSettings);
  RegCloseKey(key);
}
