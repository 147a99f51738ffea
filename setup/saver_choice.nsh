; The user's current screen saver: HKCU\Control Panel\Desktop SCRNSAVE.EXE
; and ScreenSaveActive. Making ours current keeps what it replaced under the
; installer's own key; the uninstaller gives that back only while the
; current saver is still ours, so a saver the user chose since is left alone.
;
; The Screen Saver dialog writes the 8.3 short form of the path, so a value
; names our file when it equals the long path, its short form, or when its
; own short form equals ours.

!macro MIPO_SAVER_CHOICE UN
; $R0 = a value, $R1 = our file's path, $R2 = its short form ("" unknown).
; Out: $R3 = 1 when $R0 names our file.
Function ${UN}NamesOurs
  StrCpy $R3 0
  ${If} $R0 == ""
    Return
  ${EndIf}
  ${If} $R0 == $R1
    StrCpy $R3 1
  ${ElseIf} $R2 != ""
    ${If} $R0 == $R2
      StrCpy $R3 1
    ${ElseIf} ${FileExists} $R0
      GetFullPathName /SHORT $R4 $R0
      ${If} $R4 == $R2
        StrCpy $R3 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; $R0 = the current SCRNSAVE.EXE ("" when there is none), $R6 = 1 when the
; value exists.
Function ${UN}ReadCurrentSaver
  ClearErrors
  ReadRegStr $R0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  ${If} ${Errors}
    StrCpy $R0 ""
    StrCpy $R6 0
  ${Else}
    StrCpy $R6 1
  ${EndIf}
FunctionEnd
!macroend

!insertmacro MIPO_SAVER_CHOICE ""
!insertmacro MIPO_SAVER_CHOICE "un."

; Installer. $R1 = the installed .scr, $R5 = where the other mode had put
; ours ("" when it was not installed) and $R8 its short form, $R7 = 1 to
; make ours current. When
; not asked, a choice of ours made earlier still follows the file.
Function ChooseSaver
  Call ReadCurrentSaver
  GetFullPathName /SHORT $R2 $R1
  Call NamesOurs
  ${If} $R3 == 0
  ${AndIf} $R5 != ""
    Push $R1
    Push $R2
    StrCpy $R1 $R5
    StrCpy $R2 $R8
    Call NamesOurs
    Pop $R2
    Pop $R1
  ${EndIf}
  ${If} $R3 == 1
    ; Already ours (an upgrade, or the other mode's file): what it replaced
    ; stays recorded; the value follows the file.
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" $R1
  ${ElseIf} $R7 == 1
    DeleteRegKey HKCU "${SETUP_KEY}"
    ${If} $R6 == 1
      WriteRegStr HKCU "${SETUP_KEY}" "SaverBefore" $R0
    ${EndIf}
    ClearErrors
    ReadRegStr $R4 HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
    ${IfNot} ${Errors}
      WriteRegStr HKCU "${SETUP_KEY}" "ActiveBefore" $R4
    ${EndIf}
    WriteRegDWORD HKCU "${SETUP_KEY}" "Chosen" 1
    WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" $R1
  ${Else}
    Return
  ${EndIf}
  ${If} $R7 == 1
    ; SPI_SETSCREENSAVEACTIVE, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE
    System::Call 'user32::SystemParametersInfoW(i 17, i 1, p 0, i 3) i'
  ${EndIf}
FunctionEnd

; Uninstaller. $R1 = our .scr, $R2 = its short form (taken while the file
; was still there).
Function un.GiveBackSaver
  Call un.ReadCurrentSaver
  Call un.NamesOurs
  ClearErrors
  ReadRegDWORD $R4 HKCU "${SETUP_KEY}" "Chosen"
  ${If} $R3 == 1
  ${AndIf} $R4 == 1
    ClearErrors
    ReadRegStr $R5 HKCU "${SETUP_KEY}" "SaverBefore"
    ${If} ${Errors}
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${Else}
      WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" $R5
    ${EndIf}
    ClearErrors
    ReadRegStr $R5 HKCU "${SETUP_KEY}" "ActiveBefore"
    ${If} ${Errors}
      DeleteRegValue HKCU "${DESKTOP_KEY}" "ScreenSaveActive"
    ${Else}
      IntOp $R5 $R5 + 0
      System::Call 'user32::SystemParametersInfoW(i 17, i R5, p 0, i 3) i'
    ${EndIf}
  ${EndIf}
  DeleteRegKey HKCU "${SETUP_KEY}"
FunctionEnd
