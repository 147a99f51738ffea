; Where an installation lives, for each of the two modes, and how each is
; taken away again. Shared by the installer (which removes the other mode
; before it installs) and the uninstaller.
;
;   for me only:   $LOCALAPPDATA\Programs\Mipomipo\MipoSV3.scr, uninstall.exe
;                  beside it, a Start-menu entry, the entry under HKCU
;   for all users: $SYSDIR\MipoSV3.scr (Windows lists the savers of System32
;                  for everyone), the uninstaller under $PROGRAMFILES64\Mipomipo,
;                  the entry under HKLM

!define SCR_NAME "MipoSV3.scr"
!define UNINSTALLER "uninstall.exe"
!define ENTRY_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MipoSV3"
; The installer's own key: what it replaced when it made ours the current saver.
!define SETUP_KEY "Software\Mipomipo Setup"
!define DESKTOP_KEY "Control Panel\Desktop"
!define SHORTCUT_NAME "Mipomipo Screen Saver.lnk"
!define SAVER_CLASS "SimpleSSWindow"
; The caption of the saver's settings dialog, which has the dialog class.
!define SAVER_DIALOG_CAPTION "みぽみぽせーばー３の設定"

; The Start menu of the installing user.
!macro MIPO_SHORTCUT_PATH VAR
  SetShellVarContext current
  StrCpy ${VAR} "$SMPROGRAMS\${SHORTCUT_NAME}"
!macroend

; A per-user installation's files, Start-menu entry and entry. Only the
; files we put there are deleted; the folder goes only when that leaves it
; empty. A file still in use goes at the next restart.
!macro MIPO_REMOVE_USER_INSTALL DIR
  Delete /REBOOTOK "${DIR}\${SCR_NAME}"
  Delete /REBOOTOK "${DIR}\${UNINSTALLER}"
  RMDir /REBOOTOK "${DIR}"
  ; The folder above it, when the install made it (%LOCALAPPDATA%\Programs
  ; is not there on every system) and nothing else is in it.
  ClearErrors
  ReadRegStr $R9 HKCU "${ENTRY_KEY}" "MadeFolder"
  ${IfNot} ${Errors}
  ${AndIf} $R9 != ""
    RMDir /REBOOTOK "$R9"
  ${EndIf}
  !insertmacro MIPO_SHORTCUT_PATH $R9
  Delete "$R9"
  DeleteRegKey HKCU "${ENTRY_KEY}"
!macroend

; An all-users installation's machine part: run elevated.
!macro MIPO_REMOVE_MACHINE_INSTALL DIR
  Delete /REBOOTOK "$SYSDIR\${SCR_NAME}"
  Delete /REBOOTOK "${DIR}\${UNINSTALLER}"
  RMDir /REBOOTOK "${DIR}"
  DeleteRegKey HKLM "${ENTRY_KEY}"
!macroend

; Closes a running saver and its settings dialog, and waits (a few seconds
; at most) until their windows are gone.
!macro MIPO_CLOSE_SAVER UN
Function ${UN}CloseSaver
  Push $0
  Push $1
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${SAVER_CLASS}"
    ${If} $0 == 0
      FindWindow $0 "#32770" "${SAVER_DIALOG_CAPTION}"
    ${EndIf}
    ${If} $0 == 0
    ${OrIf} $1 >= 50
      ${Break}
    ${EndIf}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=1000
    Sleep 100
    IntOp $1 $1 + 1
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Reads the folder an entry names: $0 = the folder, "" when there is none.
!macro MIPO_ENTRY_FOLDER ROOT
  ClearErrors
  ReadRegStr $0 ${ROOT} "${ENTRY_KEY}" "InstallLocation"
  ${If} ${Errors}
    StrCpy $0 ""
  ${EndIf}
!macroend
