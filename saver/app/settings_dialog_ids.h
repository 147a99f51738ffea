// Identifiers of the settings dialog (resource 103) and its controls, shared
// by the resource script and the dialog procedure.
#pragma once

#define IDD_SETTINGS 103
#define IDC_OBJ_EDIT 1000
#define IDC_DIRECT 1003
#define IDC_BGM 1004
#define IDC_SIZE_640 1005
#define IDC_SIZE_800 1006
#define IDC_SIZE_1024 1007
#define IDC_OBJ_SPIN 1008
