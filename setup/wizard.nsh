; What the pages show beyond NSIS's own: the finish page's picture at the
; screen's scale, the language of each program, buttons and labels as wide
; as their texts in whatever font the system gives them.

; The side picture at 200 %, beside the one MUI unpacks at 100 %.
Function GuiInit
  InitPluginsDir
  File "/oname=$PLUGINSDIR\mipo-side-2x.bmp" "${SIDE2X}"
FunctionEnd

; The side picture's sky, one flat colour to its edges (setup_side.svg).
!define SIDE_BACKGROUND "5c3878"

; The finish page's picture, shown at its own size (never stretched, so
; crisp): from 200 % (192 dpi) the one drawn twice the size. Centred
; (SS_CENTERIMAGE), cut where the area is smaller (fonts other than
; NSIS planned for make it so; only sky is lost); the rest of a larger area
; in the picture's sky (Windows fills it with the picture's top-left
; pixel, Wine with the control's background).
Function FinishPageShow
  System::Call 'user32::GetDC(p 0) p .r0'
  ; LOGPIXELSX
  System::Call 'gdi32::GetDeviceCaps(p r0, i 88) i .r1'
  System::Call 'user32::ReleaseDC(p 0, p r0)'
  ${If} $1 >= 192
    StrCpy $3 "$PLUGINSDIR\mipo-side-2x.bmp"
  ${Else}
    StrCpy $3 "$PLUGINSDIR\modern-wizard.bmp"
  ${EndIf}
  System::Call 'user32::GetWindowLong(p $mui.FinishPage.Image, i ${GWL_STYLE}) i .r4'
  IntOp $4 $4 | ${SS_CENTERIMAGE}
  System::Call 'user32::SetWindowLong(p $mui.FinishPage.Image, i ${GWL_STYLE}, i r4)'
  System::Call 'user32::LoadImage(p 0, t r3, i ${IMAGE_BITMAP}, i 0, i 0, i ${LR_LOADFROMFILE}) p .r5'
  SetCtlColors $mui.FinishPage.Image "" "${SIDE_BACKGROUND}"
  SendMessage $mui.FinishPage.Image ${STM_SETIMAGE} ${IMAGE_BITMAP} $5 $6
  ; The image MUI loaded, stretched to the area, is ours to free now.
  System::Call 'gdi32::DeleteObject(p r6)'
  StrCpy $mui.FinishPage.Image.Bitmap $5
FunctionEnd

; Takes $LANGUAGE from V when it is one of ours (V comes from outside:
; the command line or the registry).
!macro MIPO_USE_LANGUAGE V
  ${If} ${V} == ${LANG_ENGLISH}
  ${OrIf} ${V} == ${LANG_JAPANESE}
    StrCpy $LANGUAGE ${V}
  ${EndIf}
!macroend

; The language an installation's entry records, into $LANGUAGE.
!macro MIPO_ENTRY_LANGUAGE ROOT
  ClearErrors
  ReadRegDWORD $1 ${ROOT} "${ENTRY_KEY}" "Language"
  ${IfNot} ${Errors}
    !insertmacro MIPO_USE_LANGUAGE $1
  ${EndIf}
!macroend

; $1 = by how many pixels the text of control $0, one line in its own
; font with $9 pixels to spare, is wider than the control; 0 when it fits.
!macro MIPO_TEXT_OVERFLOW UN
Function ${UN}TextOverflow
  System::Call 'user32::GetWindowTextW(p r0, w .r5, i ${NSIS_MAX_STRLEN})'
  SendMessage $0 ${WM_GETFONT} 0 0 $3
  System::Call 'user32::GetDC(p r0) p .r2'
  System::Call 'gdi32::SelectObject(p r2, p r3) p .r4'
  System::Call '*(i 0, i 0, i 0, i 0) p .r6'
  ; DT_CALCRECT | DT_SINGLELINE
  System::Call 'user32::DrawTextW(p r2, w r5, i -1, p r6, i 0x420)'
  System::Call '*$6(i, i, i .r7, i)'
  System::Call 'gdi32::SelectObject(p r2, p r4)'
  System::Call 'user32::ReleaseDC(p r0, p r2)'
  System::Call 'user32::GetClientRect(p r0, p r6)'
  System::Call '*$6(i, i, i .r8, i)'
  System::Free $6
  IntOp $1 $7 + $9
  IntOp $1 $1 - $8
  ${If} $1 < 0
    StrCpy $1 0
  ${EndIf}
FunctionEnd

; Control $0 moved by $2 pixels to the right and made $3 pixels wider.
Function ${UN}MoveAndWiden
  System::Call '*(i, i, i, i) p .r6'
  System::Call 'user32::GetWindowRect(p r0, p r6)'
  System::Call 'user32::GetParent(p r0) p .r7'
  System::Call 'user32::MapWindowPoints(p 0, p r7, p r6, i 2)'
  System::Call '*$6(i .r4, i .r5, i .r7, i .r8)'
  System::Free $6
  IntOp $7 $7 - $4
  IntOp $7 $7 + $3
  IntOp $8 $8 - $5
  IntOp $4 $4 + $2
  ; SWP_NOZORDER | SWP_NOACTIVATE
  System::Call 'user32::SetWindowPos(p r0, p 0, i r4, i r5, i r7, i r8, i 0x14)'
FunctionEnd

; The wizard's buttons wide enough for their texts (NSIS sizes them for
; its fonts; "インストール(&I)" in another font is cut off): each grows
; to the left, the buttons left of it move along. Never narrower.
Function ${UN}FitButtons
  ; the face's edges and the focus rectangle, both sides
  StrCpy $9 12
  ; Cancel (2), then Next (1), then Back (3), right to left
  StrCpy $R9 0
  ${ForEach} $R8 2 1 - 1
    GetDlgItem $0 $HWNDPARENT $R8
    Call ${UN}TextOverflow
    IntOp $2 0 - $R9
    IntOp $2 $2 - $1
    StrCpy $3 $1
    Call ${UN}MoveAndWiden
    IntOp $R9 $R9 + $1
  ${Next}
  GetDlgItem $0 $HWNDPARENT 3
  Call ${UN}TextOverflow
  IntOp $2 0 - $R9
  IntOp $2 $2 - $1
  StrCpy $3 $1
  Call ${UN}MoveAndWiden
FunctionEnd
!macroend
!insertmacro MIPO_TEXT_OVERFLOW ""
!insertmacro MIPO_TEXT_OVERFLOW "un."

; The confirm page's "Uninstalling from:" as wide as its text needs (a
; font wider than NSIS planned for cuts it off), the folder's box moved
; right by as much.
Function un.ConfirmPageShow
  Call un.FitButtons
  StrCpy $0 $mui.UnConfirmPage.DirectoryText
  StrCpy $9 0
  Call un.TextOverflow
  ${If} $1 > 0
    System::Call '*(i, i, i, i) p .r6'
    System::Call 'user32::GetWindowRect(p r0, p r6)'
    System::Call 'user32::MapWindowPoints(p 0, p $mui.UnConfirmPage, p r6, i 2)'
    System::Call '*$6(i .r2, i .r3, i .r4, i .r5)'
    IntOp $4 $4 - $2
    IntOp $4 $4 + $1
    IntOp $5 $5 - $3
    ; SWP_NOZORDER | SWP_NOMOVE
    System::Call 'user32::SetWindowPos(p r0, p 0, i 0, i 0, i r4, i r5, i 0x6)'
    System::Call 'user32::GetWindowRect(p $mui.UnConfirmPage.Directory, p r6)'
    System::Call 'user32::MapWindowPoints(p 0, p $mui.UnConfirmPage, p r6, i 2)'
    System::Call '*$6(i .r2, i .r3, i .r4, i .r5)'
    IntOp $4 $4 - $2
    IntOp $4 $4 - $1
    IntOp $5 $5 - $3
    IntOp $2 $2 + $1
    ; SWP_NOZORDER
    System::Call 'user32::SetWindowPos(p $mui.UnConfirmPage.Directory, p 0, i r2, i r3, i r4, i r5, i 0x4)'
    System::Free $6
  ${EndIf}
FunctionEnd

; The components page's button in full-width letters (NSIS's Japanese one
; is squeezed into half-width ones to fit), as wide as it needs.
Function un.ComponentsPageShow
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:$(UninstallButton)"
  Call un.FitButtons
FunctionEnd
