// The settings dialog (resource 103).
#pragma once

#include <windows.h>

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The range message's text.
extern const wchar_t kRangeMessage[];
