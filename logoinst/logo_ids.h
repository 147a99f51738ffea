// Control and resource identifiers of the installer's forms (shared by the
// resource script, the forms and the tests that drive them).
#pragma once

#define IDC_BUTTON_INSTALL 101
#define IDC_BUTTON_CANCEL 102
#define IDC_SPEEDBUTTON_HELP 103
#define IDC_LABEL_MAIN 104

#define IDM_POPUP_MAIN 200
#define IDM_ABOUT 201

#define IDC_ABOUT_BEVEL 301
#define IDC_ABOUT_TITLE 302
#define IDC_ABOUT_VERSION 303
// The version box's OK button is IDOK.

// Window classes, named after the forms.
#define LOGO_MAIN_CLASS L"TFormMain"
#define LOGO_ABOUT_CLASS L"TFormAbout"
