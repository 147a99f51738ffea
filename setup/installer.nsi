; The Windows installer of Mipomipo Screen Saver 3 (a 64-bit NSIS installer).
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=3.0.0 -DSCR=MipoSV3.scr -DICON=mipo.ico
;            -DSIDE=setup-side.bmp -DSIDE2X=setup-side-2x.bmp
;            -DOUTFILE=MipoSV3-Setup.exe installer.nsi
;
; It runs as the user. For all users it starts a second copy of itself,
; elevated, with /MACHINEPART=install: that copy writes System32, Program
; Files and HKLM, while this one writes the user's own HKCU (under another
; administrator's account an elevated copy would reach that account's HKCU,
; not this user's).
;
; Switches: /S silent; /CURRENTUSER (the default) or /ALLUSERS; /NOTCURRENT
; leaves the current screen saver as it is; /D=folder (last) the per-user
; folder. The uninstaller: /S, /REMOVESETTINGS.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION | SCR | ICON | SIDE | SIDE2X | OUTFILE
  !error "VERSION, SCR, ICON, SIDE, SIDE2X and OUTFILE are defined by the build"
!endif

!define PRODUCT "Mipomipo Screen Saver 3"
!define PUBLISHER "Mipomipo"
; rundll32's call into desk.cpl that Windows' own Install verb of a .scr
; makes: the Screen Saver settings, with the file's saver selected. The path
; follows unquoted, as the rest of the command line.
!define SETTINGS_CALL "desk.cpl,InstallScreenSaver"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh
!include Sections.nsh
!include layout.nsh
!include saver_choice.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; Both languages in the list whatever the system's code page.
!define MUI_LANGDLL_ALLLANGUAGES
; The language page comes before a language is chosen: it speaks the
; system's (.onInit).
!define MUI_LANGDLL_WINDOWTITLE "$LangPageTitle"
!define MUI_LANGDLL_INFO "$LangPageInfo"
; The finish page's picture: ours, shown at its own size (FinishPageShow).
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE}"
!define MUI_CUSTOMFUNCTION_GUIINIT GuiInit
; Removing frees space: the uninstaller's components page says nothing of it.
SpaceTexts none

Var Mode          ; 0 for me only, 1 for all users
Var MakeCurrent   ; 1 to make ours the current saver
Var Part          ; the elevated copy's part: install, remove, or ""
Var UserDir
Var MachineDir
Var ScrPath       ; the installed .scr
Var RadioUser
Var RadioAll
Var CheckCurrent
Var LangPageTitle
Var LangPageInfo

Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(FinishOpenSettings)"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenSaverSettings
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH

!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ConfirmPageShow
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ComponentsPageShow
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!include strings.nsh
!include wizard.nsh

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) 2026 the Mipomipo project"

!insertmacro MIPO_CLOSE_SAVER ""
!insertmacro MIPO_CLOSE_SAVER "un."

; --- installing -------------------------------------------------------------

; Puts the .scr into $0: the new file is written beside the old one first,
; so that the old one is replaced whole or, while it is still in use, at
; the next restart; never left half-copied.
Function PlaceSaver
  SetOutPath $0
  Delete "$0\${SCR_NAME}.new"
  ClearErrors
  File "/oname=$0\${SCR_NAME}.new" "${SCR}"
  ${If} ${Errors}
    Delete "$0\${SCR_NAME}.new"
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; A saver whose window just closed may still hold the file a moment.
  ${For} $1 1 20
    ${IfNot} ${FileExists} "$0\${SCR_NAME}"
      ${Break}
    ${EndIf}
    Delete "$0\${SCR_NAME}"
    ${If} ${FileExists} "$0\${SCR_NAME}"
      Sleep 100
    ${EndIf}
  ${Next}
  Rename /REBOOTOK "$0\${SCR_NAME}.new" "$0\${SCR_NAME}"
FunctionEnd

; $2 = the size of file $0 in bytes, 0 when it cannot be read.
Function FileBytes
  ClearErrors
  FileOpen $3 $0 r
  ${If} ${Errors}
    StrCpy $2 0
    Return
  ${EndIf}
  FileSeek $3 0 END $2
  FileClose $3
FunctionEnd

; The Apps & features entry: ROOT, the uninstaller's folder, the .scr.
!macro MIPO_WRITE_ENTRY ROOT DIR SCRFILE
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "DisplayIcon" "${SCRFILE},0"
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "InstallLocation" "${DIR}"
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "UninstallString" '"${DIR}\${UNINSTALLER}"'
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "QuietUninstallString" '"${DIR}\${UNINSTALLER}" /S'
  WriteRegDWORD ${ROOT} "${ENTRY_KEY}" "NoModify" 1
  WriteRegDWORD ${ROOT} "${ENTRY_KEY}" "NoRepair" 1
  ; The uninstaller speaks the language the installation was made in.
  WriteRegDWORD ${ROOT} "${ENTRY_KEY}" "Language" $LANGUAGE
  ; In KiB, rounded up: the saver and the uninstaller.
  StrCpy $0 "${SCRFILE}"
  Call FileBytes
  StrCpy $4 $2
  StrCpy $0 "${DIR}\${UNINSTALLER}"
  Call FileBytes
  IntOp $4 $4 + $2
  IntOp $4 $4 + 1023
  IntOp $4 $4 / 1024
  WriteRegDWORD ${ROOT} "${ENTRY_KEY}" "EstimatedSize" $4
!macroend

; The elevated copy's work for all users: System32, Program Files, HKLM.
Function InstallMachinePart
  Call CloseSaver
  StrCpy $0 $SYSDIR
  Call PlaceSaver
  CreateDirectory $MachineDir
  WriteUninstaller "$MachineDir\${UNINSTALLER}"
  !insertmacro MIPO_WRITE_ENTRY HKLM $MachineDir "$SYSDIR\${SCR_NAME}"
FunctionEnd

Function RemoveMachinePart
  !insertmacro MIPO_ENTRY_FOLDER HKLM
  ${If} $0 != ""
    !insertmacro MIPO_REMOVE_MACHINE_INSTALL $0
  ${EndIf}
FunctionEnd

; Whether the elevated copy's install is in place: its entry at this
; version and its file.
Function MachinePartInPlace
  ClearErrors
  ReadRegStr $0 HKLM "${ENTRY_KEY}" "DisplayVersion"
  ${If} ${Errors}
  ${OrIf} $0 != "${VERSION}"
    StrCpy $0 0
  ${ElseIf} ${FileExists} "$SYSDIR\${SCR_NAME}"
  ${AndIf} ${FileExists} "$MachineDir\${UNINSTALLER}"
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
FunctionEnd

; For me only. An all-users installation is removed first (elevated); one
; for me only in another folder too.
Function InstallForMe
  StrCpy $R5 ""
  StrCpy $R8 ""
  !insertmacro MIPO_ENTRY_FOLDER HKLM
  ${If} $0 != ""
    StrCpy $R5 "$SYSDIR\${SCR_NAME}"
    GetFullPathName /SHORT $R8 $R5
    ClearErrors
    ExecShellWait "runas" "$EXEPATH" "/S /MACHINEPART=remove"
    ClearErrors
    ReadRegStr $0 HKLM "${ENTRY_KEY}" "DisplayName"
    ${IfNot} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "$(MachineRemoveRefused)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  !insertmacro MIPO_ENTRY_FOLDER HKCU
  ${If} $0 != ""
  ${AndIf} $0 != $UserDir
    StrCpy $R5 "$0\${SCR_NAME}"
    GetFullPathName /SHORT $R8 $R5
    !insertmacro MIPO_REMOVE_USER_INSTALL $0
  ${EndIf}

  ; Whether the folder above ours is made by this install.
  ${GetParent} $UserDir $R6
  ${If} ${FileExists} "$R6\*.*"
    StrCpy $R6 ""
  ${EndIf}
  StrCpy $0 $UserDir
  Call PlaceSaver
  StrCpy $ScrPath "$UserDir\${SCR_NAME}"
  WriteUninstaller "$UserDir\${UNINSTALLER}"
  !insertmacro MIPO_SHORTCUT_PATH $R9
  CreateShortcut "$R9" "$SYSDIR\rundll32.exe" "${SETTINGS_CALL} $ScrPath" "$ScrPath" 0
  !insertmacro MIPO_WRITE_ENTRY HKCU $UserDir $ScrPath
  ${If} $R6 != ""
    WriteRegStr HKCU "${ENTRY_KEY}" "MadeFolder" $R6
  ${EndIf}
  StrCpy $R1 $ScrPath
  StrCpy $R7 $MakeCurrent
  Call ChooseSaver
FunctionEnd

; For all users: the elevated copy first; nothing of this user's changes
; until it has done its part. Refused, for me only is offered instead.
Function InstallForAllUsers
  ClearErrors
  ExecShellWait "runas" "$EXEPATH" "/S /MACHINEPART=install /LANGUAGE=$LANGUAGE"
  Call MachinePartInPlace
  ${If} $0 != 1
    ${If} ${Silent}
      SetErrorLevel 2
      Abort
    ${EndIf}
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(ElevationRefused)" IDYES +3
    SetErrorLevel 2
    Abort
    StrCpy $Mode 0
    Call InstallForMe
    Return
  ${EndIf}
  StrCpy $R5 ""
  StrCpy $R8 ""
  !insertmacro MIPO_ENTRY_FOLDER HKCU
  ${If} $0 != ""
    StrCpy $R5 "$0\${SCR_NAME}"
    GetFullPathName /SHORT $R8 $R5
    !insertmacro MIPO_REMOVE_USER_INSTALL $0
  ${EndIf}
  StrCpy $ScrPath "$SYSDIR\${SCR_NAME}"
  StrCpy $R1 $ScrPath
  StrCpy $R7 $MakeCurrent
  Call ChooseSaver
FunctionEnd

Section "-Install"
  ${If} $Part == "install"
    Call InstallMachinePart
    Return
  ${ElseIf} $Part == "remove"
    Call RemoveMachinePart
    Return
  ${EndIf}
  Call CloseSaver
  ${If} $Mode == 1
    Call InstallForAllUsers
  ${Else}
    Call InstallForMe
  ${EndIf}
SectionEnd

Function OpenSaverSettings
  Exec '"$SYSDIR\rundll32.exe" ${SETTINGS_CALL} $ScrPath'
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "$(ModeUser)"
  Pop $RadioUser
  ${NSD_CreateLabel} 12u 13u -12u 32u "$(ModeUserText)"
  Pop $0
  ${NSD_CreateLabel} 12u 46u -12u 11u "$UserDir"
  Pop $0
  ${NSD_CreateRadioButton} 0 62u 100% 12u "$(ModeAll)"
  Pop $RadioAll
  ${NSD_CreateLabel} 12u 75u -12u 32u "$(ModeAllText)"
  Pop $0
  ${NSD_CreateCheckBox} 0 112u 100% 12u "$(MakeCurrent)"
  Pop $CheckCurrent
  ${If} $Mode == 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioUser
  ${EndIf}
  ${If} $MakeCurrent == 1
    ${NSD_Check} $CheckCurrent
  ${EndIf}
  Call FitButtons
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioAll $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Mode 1
  ${Else}
    StrCpy $Mode 0
  ${EndIf}
  ${NSD_GetState} $CheckCurrent $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $MakeCurrent 1
  ${Else}
    StrCpy $MakeCurrent 0
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $MachineDir "$PROGRAMFILES64\Mipomipo"
  ${If} $INSTDIR == ""
    StrCpy $UserDir "$LOCALAPPDATA\Programs\Mipomipo"
  ${Else}
    StrCpy $UserDir $INSTDIR
  ${EndIf}
  ${GetParameters} $R0
  StrCpy $Part ""
  ClearErrors
  ${GetOptions} $R0 "/MACHINEPART=" $Part
  ${If} $Part != ""
    SetSilent silent
    ; The language chosen in the copy that started this one, for the entry.
    ClearErrors
    ${GetOptions} $R0 "/LANGUAGE=" $0
    ${IfNot} ${Errors}
      !insertmacro MIPO_USE_LANGUAGE $0
    ${EndIf}
    Return
  ${EndIf}
  ; An existing installation's mode is offered again; for me only otherwise.
  StrCpy $Mode 0
  ClearErrors
  ReadRegStr $0 HKLM "${ENTRY_KEY}" "DisplayName"
  ${IfNot} ${Errors}
    StrCpy $Mode 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $0
  ${IfNot} ${Errors}
    StrCpy $Mode 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $0
  ${IfNot} ${Errors}
    StrCpy $Mode 0
  ${EndIf}
  StrCpy $MakeCurrent 1
  ClearErrors
  ${GetOptions} $R0 "/NOTCURRENT" $0
  ${IfNot} ${Errors}
    StrCpy $MakeCurrent 0
  ${EndIf}
  ${If} $LANGUAGE == ${LANG_JAPANESE}
    StrCpy $LangPageTitle "${LANGPAGE_TITLE_JAPANESE}"
    StrCpy $LangPageInfo "${LANGPAGE_INFO_JAPANESE}"
  ${Else}
    StrCpy $LangPageTitle "${LANGPAGE_TITLE_ENGLISH}"
    StrCpy $LangPageInfo "${LANGPAGE_INFO_ENGLISH}"
  ${EndIf}
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

; --- uninstalling -----------------------------------------------------------

Var UnPart        ; 1 in the elevated copy

Section "un.$(UnProgram)" SecProgram
  SectionIn RO
  ${If} $UnPart == 1
    !insertmacro MIPO_REMOVE_MACHINE_INSTALL $INSTDIR
    Return
  ${EndIf}
  Call un.CloseSaver
  !insertmacro MIPO_ENTRY_FOLDER HKLM
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    StrCpy $R1 "$SYSDIR\${SCR_NAME}"
    GetFullPathName /SHORT $R2 $R1
    ExecShellWait "runas" "$EXEPATH" "/S /MACHINEPART _?=$INSTDIR"
    ClearErrors
    ReadRegStr $0 HKLM "${ENTRY_KEY}" "DisplayName"
    ${IfNot} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "$(UninstallRefused)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${Else}
    StrCpy $R1 "$INSTDIR\${SCR_NAME}"
    GetFullPathName /SHORT $R2 $R1
    !insertmacro MIPO_REMOVE_USER_INSTALL $INSTDIR
  ${EndIf}
  Call un.GiveBackSaver
SectionEnd

Section /o "un.$(UnSettings)" SecSettings
  ${If} $UnPart != 1
    DeleteRegKey HKCU "Software\MipoSV3"
  ${EndIf}
SectionEnd

Function un.onInit
  ${GetParameters} $R0
  StrCpy $UnPart 0
  ClearErrors
  ${GetOptions} $R0 "/MACHINEPART" $0
  ${IfNot} ${Errors}
    StrCpy $UnPart 1
    SetSilent silent
    Return
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/REMOVESETTINGS" $0
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecSettings}
  ${EndIf}
  ; The language the installation was made in (its entry's), not asked
  ; again; the system's when the entry does not say.
  !insertmacro MIPO_ENTRY_FOLDER HKCU
  ${If} $0 == $INSTDIR
    !insertmacro MIPO_ENTRY_LANGUAGE HKCU
  ${Else}
    !insertmacro MIPO_ENTRY_LANGUAGE HKLM
  ${EndIf}
FunctionEnd
