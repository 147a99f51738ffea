// The saver's entry point: one instance only, the command line, the
// settings, then the mode: the settings dialog, the password message, or
// the scene in a window covering the screen or in the preview area.
#include <windows.h>
#include <commctrl.h>

#include "app/command_line.h"
#include "app/saver_app.h"
#include "app/saver_rules.h"
#include "app/saver_window.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/settings_dialog_ids.h"
#include "framework/frame_title.h"
#include "framework/ss_window.h"
#include "music/midi_player.h"

// The program's two global objects, defined together so that the music
// player is built before the graphics library instance (and destroyed
// after it): definitions in one file are constructed in order.
MidiPlayer BgmPlayer;
DibraInstance SaverDibra;

namespace {

int SettingsMode(HINSTANCE instance) {
  HWND owner = GetForegroundWindow();
  InitCommonControls();  // the up-down control
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTINGS), owner, SettingsDialogProc, 0);
  return 0;
}

// A saver window of this program, awake or asleep: its title carries the
// frame window's state, so the class and the title without the state are
// what identify it. The text is the one the window keeps, read without
// asking the window (which may be busy).
bool SaverRunning() {
  for (HWND w = FindWindowExW(nullptr, nullptr, kSaverClassName, nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, kSaverClassName, nullptr)) {
    wchar_t text[64];
    if (GetWindowTextW(w, text, 64) > 0 && IsFrameTitle(text, kSaverTitle)) return true;
  }
  return false;
}

// On Windows NT with full screen asked for, the saver first answers on the
// screen-saver desktop, centred under the cursor.
void StartStep() {
  HDESK desktop = OpenDesktopW(L"screen-saver", 0, FALSE, MAXIMUM_ALLOWED);
  if (desktop == nullptr) return;
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2 + 20);
  MessageBoxW(nullptr, L"", L"Start!", MB_OK);
  CloseDesktop(desktop);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  if (SaverRunning()) return 0;

  CommandLine line;
  ParseCommandLine(commandLine, &line);
  ReadSettings();

  const RunMode mode = ChooseRunMode(line);
  SaverMode saver;
  saver.run = mode;
  HWND parent = nullptr;
  switch (mode) {
    case RunMode::Settings:
      return SettingsMode(instance);
    case RunMode::Password:
      MessageBoxW(nullptr, L"サポートしていません。", L"ﾊﾟｽﾜｰﾄﾞ", MB_ICONERROR);
      return 0;
    case RunMode::None:
      return 0;
    case RunMode::Preview: {
      parent = reinterpret_cast<HWND>(static_cast<intptr_t>(ReadHandleArgument(line.args[2])));
      // Without a preview area to draw into there is nothing to do.
      RECT client{};
      if (parent == nullptr || !IsWindow(parent) || !GetClientRect(parent, &client)) return 0;
      saver.width = client.right;
      saver.height = client.bottom;
      break;
    }
    case RunMode::Saver:
      GatherDisplays(&saver.displays);
      break;
  }
  const WindowPlan plan = PlanWindow(mode, &SaverSettings);

  SaverApp app(instance, previous, GetCommandLineW(), show, saver.preview());
  if (!app.loaded) {
    MessageBoxW(nullptr, L"起動に失敗しました。", nullptr, MB_ICONERROR);
    return 0;
  }
  const bool nt = (GetVersion() & 0x80000000u) == 0;
  if (WantsStartBox(mode, nt, SaverSettings)) StartStep();

  SaverWindow window(saver, plan.exStyle, plan.style, parent);
  if (!window.IsCreated()) {
    MessageBoxW(nullptr, L"ウィンドウが開かないよう", nullptr, MB_ICONERROR);
    return 0;
  }
  if (SaverSettings.Direct != 0) {
    if (!window.SetUpSaver(true)) window.Show(show);
  } else {
    window.SetUpSaver(false);
    window.Show(show);
  }
  if (FramesFromPreviewTimer(plan.preview, nt))
    SetTimer(window.Window(), 0, kFramePeriodMs, SaverWindow::PreviewTimer);
  else
    window.StartFrames(kFramePeriodMs, 0, 0);
  return app.Run();
}
