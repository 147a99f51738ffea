// A registry key read and written like an INI file: sections are subkeys,
// entries are string values. Opening creates the key when it is absent;
// the destructor closes every handle, on every path.
#pragma once

#include <windows.h>

#include <string>

#include "logo_state.h"

class LogoRegIniFile {
 public:
  // Opens (creating when absent) HKEY_CURRENT_USER\<key>.
  explicit LogoRegIniFile(const char* key);
  ~LogoRegIniFile();
  LogoRegIniFile(const LogoRegIniFile&) = delete;
  LogoRegIniFile& operator=(const LogoRegIniFile&) = delete;

  bool IsOpen() const { return key_ != nullptr; }

  // The string value `name` of `section`; false when the section or value
  // is missing or not a string. Names match without regard to case.
  bool ReadString(const char* section, const char* name, std::string* out) const;
  bool ReadBool(const char* section, const char* name, bool defaultValue) const;

  // Creates the section when absent; false when the write failed.
  bool WriteString(const char* section, const char* name, const char* value);
  bool WriteBool(const char* section, const char* name, bool value);

 private:
  HKEY key_ = nullptr;
};

// The installer's state from "Software\MipoMipo", section "LogoInstaller";
// everything missing reads as false.
LogoState LogoReadState();

// Writes the four values; false when any write failed.
bool LogoWriteState(const LogoState& state);
