// Unit LogoMain: the installer's main form and the program-wide state.
#pragma once

#include <windows.h>

#include <string>

#include "logo_files.h"
#include "logo_state.h"

// Program-wide state of the installer, for the life of the process.
extern LogoState Logo;                    // installed and the three backed-up flags
extern bool LogoSourcesComplete;          // all three package files are there
extern bool LogoBackupsConsistent;        // the backups are as the state says
extern std::string LogoWindowsDirectory;  // without a trailing separator
extern std::string LogoWindowsDriveName;  // "C:"

class TFormMain {
 public:
  explicit TFormMain(HINSTANCE instance);
  ~TFormMain();
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  // Builds the form (hidden) and runs FormCreate. Returns false when the
  // program is to end without its message loop.
  bool Create();
  HWND Handle() const { return hwnd_; }
  // What the program returns: 0 after a finished install, uninstall or
  // cancel, 1 after an error report.
  int ExitCode() const { return exitCode_; }
  bool Terminated() const { return terminated_; }

  // The published operations.
  void FormCreate();
  void CheckFiles();
  bool InstallCheck();
  bool UninstallCheck();
  void Install();
  void Uninstall();
  bool WriteReg();
  void Record(LogoRun& run, const LogoFileSystem& fs);
  void Finish(LogoRun& run, bool uninstall);
  void ButtonInstallClick();
  void ButtonCancelClick();
  void SpeedButtonHelpClick();
  void PopupMenuAboutClick();

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCommand(int id);
  void OnContextMenu(LPARAM lp);
  void OnDrawItem(const DRAWITEMSTRUCT* item);
  void CreateControls();
  void SetMode(bool uninstall);
  void SetHint(HWND control, const char* text);
  bool Locate();
  // The error box, the help, and the end of the program.
  void Report(const std::string& text, bool openHelp);
  void Terminate(int exitCode);
  void Close();

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  HWND buttonInstall_ = nullptr;
  HWND buttonCancel_ = nullptr;
  HWND speedButtonHelp_ = nullptr;
  HWND labelMain_ = nullptr;
  HWND tooltip_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP glyph_ = nullptr;
  HMENU popupMenu_ = nullptr;
  LogoPaths paths_;  // where the files are, as the last Locate found them
  int exitCode_ = 0;
  bool terminated_ = false;
};

// The font of every form: "ＭＳ Ｐゴシック" at 12 pixels.
HFONT LogoCreateFormFont();
