// What the installer remembers between runs: whether the logos are
// installed and, for each of the three files, whether the system's own file
// was moved aside under its backup name. Stored as four string values "1" or
// "0" under HKEY_CURRENT_USER\Software\MipoMipo, subkey "LogoInstaller".
#pragma once

#include <string>

constexpr int kLogoFileCount = 3;

// In the order every operation walks them.
constexpr const char* kLogoFileNames[kLogoFileCount] = {"logo.sys", "logos.sys", "logow.sys"};

constexpr const char kLogoRegKey[] = "Software\\MipoMipo";
constexpr const char kLogoRegSection[] = "LogoInstaller";
constexpr const char kLogoInstallValue[] = "Install";
// The names written; reading matches names without regard to case.
constexpr const char* kLogoBackedUpValues[kLogoFileCount] = {"logo", "logos", "logow"};

struct LogoState {
  bool installed = false;
  bool backedUp[kLogoFileCount] = {false, false, false};
};

bool operator==(const LogoState& a, const LogoState& b);
inline bool operator!=(const LogoState& a, const LogoState& b) { return !(a == b); }

// Reads a stored boolean: any integer text (a "0x" prefix reads as
// hexadecimal, a sign is allowed) is true when non-zero. A missing value
// (null) and text that is not an integer read as the default.
bool LogoReadBool(const char* text, bool defaultValue);

// What is written for a boolean: "1" or "0".
const char* LogoBoolText(bool value);
