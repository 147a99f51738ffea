// Starting the real saver and finding its windows, for the end-to-end tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The saver program as Wine sees it (Z: is the Linux root).
std::wstring SaverPath();

class SaverProcess {
 public:
  // Starts "MipoSV3.scr <args>".
  explicit SaverProcess(const std::wstring& args);
  ~SaverProcess();
  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  // Waits for the exit (pumping this thread's messages); the exit code, or
  // STILL_ACTIVE when it did not end within ms.
  DWORD WaitExit(DWORD ms);
  bool Running() { return WaitExit(0) == STILL_ACTIVE; }
  // A visible top-level window of this process with the class and (when
  // given) the title; null when none appears within ms.
  HWND WaitTopWindow(const wchar_t* cls, const wchar_t* title, DWORD ms);
  // Any visible top-level window of this process with the class other than
  // `except`.
  HWND FindTopWindow(const wchar_t* cls, const wchar_t* title, HWND except = nullptr);

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// Pumps this thread's messages for ms milliseconds.
void PumpFor(DWORD ms);

// The texts of a message box or dialog's static controls, joined.
std::wstring StaticTexts(HWND window);

// Screen pixels of rect as 0x00RRGGBB.
std::vector<uint32_t> CaptureScreen(const RECT& rect);

constexpr wchar_t kSaverClass[] = L"SimpleSSWindow";
constexpr wchar_t kSaverWindowTitle[] = L"Mipomipo Screen Saver3";
constexpr wchar_t kDialogClass[] = L"#32770";
