// The settings dialog: shows the program-wide settings, changes them as the
// user clicks, and writes them on OK when the item count is in range.
#include "app/settings_dialog.h"

#include <commctrl.h>

#include "app/settings.h"
#include "app/settings_dialog_ids.h"

const wchar_t kRangeMessage[] = L"範囲(10-50)を超えています。";

namespace {

int32_t Checked(HWND dialog, int id) {
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}

void OnInitDialog(HWND dialog) {
  SendDlgItemMessageW(dialog, IDC_OBJ_SPIN, UDM_SETRANGE, 0, MAKELPARAM(kSceneItemsMax, kSceneItemsMin));
  SetDlgItemInt(dialog, IDC_OBJ_EDIT, static_cast<UINT>(SaverSettings.Obj), FALSE);
  CheckDlgButton(dialog, IDC_DIRECT, SaverSettings.Direct ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_BGM, SaverSettings.Bgm ? BST_CHECKED : BST_UNCHECKED);
  // A stored size outside 1..3 leaves every resolution unselected.
  const int radio = SizeRadioButton(SaverSettings.Size);
  if (radio != 0) CheckRadioButton(dialog, IDC_SIZE_640, IDC_SIZE_1024, radio);
}

bool OnOk(HWND dialog) {
  SaverSettings.Obj = static_cast<int32_t>(GetDlgItemInt(dialog, IDC_OBJ_EDIT, nullptr, FALSE));
  if (!ObjAcceptedByDialog(static_cast<uint32_t>(SaverSettings.Obj))) {
    // No owner: the dialog stays usable while the message shows.
    MessageBoxW(nullptr, kRangeMessage, nullptr, MB_ICONERROR);
    return false;
  }
  WriteSettings();
  EndDialog(dialog, 1);
  return true;
}

}  // namespace

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    OnInitDialog(dialog);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  // The whole wParam: only a click (notification 0) matches.
  switch (wParam) {
    case IDC_DIRECT:
      SaverSettings.Direct = Checked(dialog, IDC_DIRECT);
      CheckDlgButton(dialog, IDC_DIRECT, SaverSettings.Direct ? BST_CHECKED : BST_UNCHECKED);
      return FALSE;
    case IDC_BGM:
      SaverSettings.Bgm = Checked(dialog, IDC_BGM);
      CheckDlgButton(dialog, IDC_BGM, SaverSettings.Bgm ? BST_CHECKED : BST_UNCHECKED);
      return FALSE;
    case IDC_SIZE_640:
    case IDC_SIZE_800:
    case IDC_SIZE_1024:
      SaverSettings.Size = static_cast<int32_t>(wParam - IDC_BGM);
      CheckRadioButton(dialog, IDC_SIZE_640, IDC_SIZE_1024, static_cast<int>(wParam));
      return FALSE;
    case IDOK:
      OnOk(dialog);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}
