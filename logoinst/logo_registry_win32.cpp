#include "logo_registry_win32.h"

#include "logo_wide_win32.h"

LogoRegIniFile::LogoRegIniFile(const char* key) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, LogoWiden(key).c_str(), 0, nullptr, 0,
                      KEY_READ | KEY_WRITE, nullptr, &opened, nullptr) == ERROR_SUCCESS ||
      // Where the key cannot be written it can still be read.
      RegOpenKeyExW(HKEY_CURRENT_USER, LogoWiden(key).c_str(), 0, KEY_READ, &opened) ==
          ERROR_SUCCESS) {
    key_ = opened;
  }
}

LogoRegIniFile::~LogoRegIniFile() {
  if (key_) RegCloseKey(key_);
}

bool LogoRegIniFile::ReadString(const char* section, const char* name, std::string* out) const {
  if (!key_) return false;
  HKEY sub = nullptr;
  if (RegOpenKeyExW(key_, LogoWiden(section).c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) {
    return false;
  }
  // Our values are a few characters; anything longer is not ours to parse.
  wchar_t data[64] = {};
  DWORD type = 0, size = sizeof data - sizeof data[0];
  LONG rc = RegQueryValueExW(sub, LogoWiden(name).c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(sub);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  std::wstring text(data, size / sizeof data[0]);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  *out = LogoNarrow(text);
  return true;
}

bool LogoRegIniFile::ReadBool(const char* section, const char* name, bool defaultValue) const {
  std::string text;
  if (!ReadString(section, name, &text)) return defaultValue;
  return LogoReadBool(text.c_str(), defaultValue);
}

bool LogoRegIniFile::WriteString(const char* section, const char* name, const char* value) {
  if (!key_) return false;
  HKEY sub = nullptr;
  if (RegCreateKeyExW(key_, LogoWiden(section).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &sub,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring wide = LogoWiden(value);
  LONG rc = RegSetValueExW(sub, LogoWiden(name).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(wide.c_str()),
                           static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(sub);
  return rc == ERROR_SUCCESS;
}

bool LogoRegIniFile::WriteBool(const char* section, const char* name, bool value) {
  return WriteString(section, name, LogoBoolText(value));
}

namespace {

// The reader asks with these spellings; the writer's are lower case. The
// registry matches names without regard to case.
constexpr const char* kReadNames[kLogoFileCount] = {"Logo", "Logos", "Logow"};

}  // namespace

LogoState LogoReadState() {
  LogoRegIniFile reg(kLogoRegKey);
  LogoState state;
  state.installed = reg.ReadBool(kLogoRegSection, kLogoInstallValue, false);
  for (int i = 0; i < kLogoFileCount; ++i) {
    state.backedUp[i] = reg.ReadBool(kLogoRegSection, kReadNames[i], false);
  }
  return state;
}

bool LogoWriteState(const LogoState& state) {
  LogoRegIniFile reg(kLogoRegKey);
  bool ok = reg.WriteBool(kLogoRegSection, kLogoInstallValue, state.installed);
  for (int i = 0; i < kLogoFileCount; ++i) {
    ok = reg.WriteBool(kLogoRegSection, kLogoBackedUpValues[i], state.backedUp[i]) && ok;
  }
  return ok;
}
