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
; folder. The uninstaller: /S, /REMOVESETTINGS. Any other switch, or two
; that contradict each other, is refused (error level 2, nothing changed).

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
!insertmacro MIPO_LAYOUT_FUNCTIONS ""
!insertmacro MIPO_LAYOUT_FUNCTIONS "un."

Var Problem       ; what a refusal says, "" when there is none

; --- installing -------------------------------------------------------------

; Puts the .scr into $0: the new file is written beside the old one first,
; so that the old one is replaced whole or, while it is still in use, at
; the next restart; never left half-copied. Only the elevated half
; ($MayRestart 1) may leave it to the restart: Windows keeps that list for
; the whole machine and lets only administrators write it, so for me only
; a file in use stops the install with the installation as it was.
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
  ${If} ${FileExists} "$0\${SCR_NAME}"
  ${AndIf} $MayRestart != 1
    Delete "$0\${SCR_NAME}.new"
    StrCpy $Named "$0\${SCR_NAME}"
    MessageBox MB_OK|MB_ICONSTOP "$(InUse)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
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

; $MadeFolders = the highest folder that installing into $0 makes (it and
; those above it up to there are not there yet), followed by what our
; installation there had recorded ($MadeFolders as read from its entry).
; One folder, not the chain: a chain of short names under a long path would
; outgrow the longest string NSIS holds.
Function FoldersToMake
  Push $1
  Push $2
  Push $3
  StrCpy $3 ""
  StrCpy $1 $0
  ${DoWhile} $1 != ""
    ${If} ${FileExists} "$1\*.*"
      ${ExitDo}
    ${EndIf}
    StrCpy $3 $1
    ${GetParent} $1 $2
    StrCpy $1 $2
  ${Loop}
  ${If} $MadeFolders == ""
    StrCpy $MadeFolders $3
  ${ElseIf} $3 != ""
    StrCpy $MadeFolders "$3|$MadeFolders"
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; $Problem = what to say when $UserDir is not a folder to install into for
; me only, "" when it is: one that is not there yet, is empty, or holds our
; own installation (its entry's folder). Anything else in it is someone's.
Function CheckUserFolder
  StrCpy $Problem ""
  ; Every path the installation makes stays within Windows' MAX_PATH (259
  ; characters and the end): the longest is the saver's while it is being
  ; written, and the Start-menu entry's. Longer paths are not handled by
  ; every program that meets them, and the records of what was made are
  ; bounded by them.
  StrLen $0 "$UserDir\${SCR_NAME}.new"
  !insertmacro MIPO_SHORTCUT_PATH $1
  StrLen $1 $1
  ${If} $0 > ${MAX_PATH_CHARS}
  ${OrIf} $1 > ${MAX_PATH_CHARS}
    StrCpy $Named $UserDir
    StrCpy $Problem "$(FolderTooLong)"
    Return
  ${EndIf}
  ${IfNot} ${FileExists} $UserDir
    Return
  ${EndIf}
  !insertmacro MIPO_ENTRY_FOLDER HKCU
  StrCpy $PlaceA $0
  StrCpy $PlaceB $UserDir
  Call SamePlace
  ${If} $Same == 1
    ; Our installation's folder: its files of our names must still be ours.
    StrCpy $PlaceA "$UserDir\${SCR_NAME}"
    Call CheckOurFile
    ${If} $Problem == ""
      StrCpy $PlaceA "$UserDir\${UNINSTALLER}"
      Call CheckOurFile
    ${EndIf}
    Return
  ${EndIf}
  ; Anything but what is ours by what it is (our uninstaller, which an
  ; uninstall run in place leaves, or our saver) is someone's.
  FindFirst $0 $1 "$UserDir\*.*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      StrCpy $Same 0
      ${If} $1 == "${UNINSTALLER}"
      ${OrIf} $1 == "${SCR_NAME}"
        StrCpy $PlaceA "$UserDir\$1"
        Call OurFile
      ${EndIf}
      ${If} $Same != 1
        StrCpy $Named $UserDir
        StrCpy $Problem "$(FolderNotOurs)"
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
FunctionEnd

; $Problem = what to say when the file $PlaceA is there but not ours by what
; it is (someone's own, put where ours was).
Function CheckOurFile
  ${If} ${FileExists} $PlaceA
    Call OurFile
    ${If} $Same != 1
      StrCpy $Named $PlaceA
      StrCpy $Problem "$(FileNotOurs)"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The same for all users: the uninstaller's folder under Program Files, and
; the saver's file in System32, which is ours only when our all-users
; installation put it there.
Function CheckMachinePlaces
  StrCpy $Problem ""
  !insertmacro MIPO_ENTRY_FOLDER HKLM
  ${If} ${FileExists} $MachineDir
    StrCpy $PlaceA $0
    StrCpy $PlaceB $MachineDir
    Call SamePlace
    ${DirState} $MachineDir $1
    ${If} $Same != 1
    ${AndIf} $1 != 0
      StrCpy $Named $MachineDir
      StrCpy $Problem "$(FolderNotOurs)"
      Return
    ${EndIf}
  ${EndIf}
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$SYSDIR\${SCR_NAME}"
    StrCpy $Named "$SYSDIR\${SCR_NAME}"
    StrCpy $Problem "$(FileNotOurs)"
  ${ElseIf} $0 != ""
    ; Recorded as ours: still ours by what they are.
    StrCpy $PlaceA "$SYSDIR\${SCR_NAME}"
    Call CheckOurFile
    ${If} $Problem == ""
      StrCpy $PlaceA "$MachineDir\${UNINSTALLER}"
      Call CheckOurFile
    ${EndIf}
  ${EndIf}
FunctionEnd

; $Problem = what to say of the mode chosen: a folder given is for me only,
; and where the installation goes must be ours to use.
Function CheckChoice
  ${If} $Mode == 1
  ${AndIf} $INSTDIR != ""
    StrCpy $Named "/ALLUSERS /D=$INSTDIR"
    StrCpy $Problem "$(SwitchesConflict)"
  ${ElseIf} $Mode == 1
    Call CheckMachinePlaces
  ${Else}
    Call CheckUserFolder
  ${EndIf}
FunctionEnd

; Refused, nothing is changed.
Function CheckTargets
  Call CheckChoice
  ${If} $Problem != ""
    MessageBox MB_OK|MB_ICONSTOP "$Problem" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

; The elevated copy's work for all users: System32, Program Files, HKLM.
Function InstallMachinePart
  Call CheckMachinePlaces
  ${If} $Problem != ""
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call CloseSaver
  !insertmacro MIPO_READ_RECORD HKLM
  StrCpy $0 $MachineDir
  Call FoldersToMake
  StrCpy $MayRestart 1
  StrCpy $0 $SYSDIR
  Call PlaceSaver
  CreateDirectory $MachineDir
  WriteUninstaller "$MachineDir\${UNINSTALLER}"
  !insertmacro MIPO_WRITE_ENTRY HKLM $MachineDir "$SYSDIR\${SCR_NAME}"
  StrCpy $MadeFiles "$SYSDIR\${SCR_NAME}|$MachineDir\${UNINSTALLER}"
  !insertmacro MIPO_WRITE_RECORD HKLM
FunctionEnd

Function RemoveMachinePart
  !insertmacro MIPO_ENTRY_FOLDER HKLM
  ${If} $0 != ""
    !insertmacro MIPO_REMOVE_MACHINE_INSTALL ""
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
  ; Our installation for me only: in the same folder (however spelt) what
  ; it made stays recorded; in another it goes first.
  StrCpy $MadeFolders ""
  StrCpy $R6 ""
  !insertmacro MIPO_ENTRY_FOLDER HKCU
  ${If} $0 != ""
    StrCpy $PlaceA $0
    StrCpy $PlaceB $UserDir
    Call SamePlace
    ${If} $Same == 1
      StrCpy $UserDir $0
      !insertmacro MIPO_READ_RECORD HKCU
      StrCpy $R6 $MadeFiles
    ${Else}
      StrCpy $R5 "$0\${SCR_NAME}"
      GetFullPathName /SHORT $R8 $R5
      !insertmacro MIPO_REMOVE_USER_INSTALL ""
      StrCpy $MadeFolders ""
    ${EndIf}
  ${EndIf}

  StrCpy $0 $UserDir
  Call FoldersToMake
  StrCpy $MayRestart 0
  Call PlaceSaver
  StrCpy $ScrPath "$UserDir\${SCR_NAME}"
  WriteUninstaller "$UserDir\${UNINSTALLER}"
  StrCpy $MadeFiles "$ScrPath|$UserDir\${UNINSTALLER}"
  ; The Start-menu entry, unless one of its name is there that is not ours.
  !insertmacro MIPO_SHORTCUT_PATH $R9
  StrCpy $1 1
  ${If} ${FileExists} $R9
    StrCpy $1 0
    StrCpy $ListSep "|"
    StrCpy $ListRest $R6
    ${DoWhile} $ListRest != ""
      Call NextItem
      ${If} $ListItem == $R9
        StrCpy $1 1
      ${EndIf}
    ${Loop}
  ${EndIf}
  ${If} $1 == 1
    CreateShortcut "$R9" "$SYSDIR\rundll32.exe" "${SETTINGS_CALL} $ScrPath" "$ScrPath" 0
    StrCpy $MadeFiles "$MadeFiles|$R9"
  ${EndIf}
  !insertmacro MIPO_WRITE_ENTRY HKCU $UserDir $ScrPath
  !insertmacro MIPO_WRITE_RECORD HKCU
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
    Call CheckTargets
    Call InstallForMe
    Return
  ${EndIf}
  StrCpy $R5 ""
  StrCpy $R8 ""
  !insertmacro MIPO_ENTRY_FOLDER HKCU
  ${If} $0 != ""
    StrCpy $R5 "$0\${SCR_NAME}"
    GetFullPathName /SHORT $R8 $R5
    !insertmacro MIPO_REMOVE_USER_INSTALL ""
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
  Call CheckTargets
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
  ; A refused choice is said here, where another can be made.
  Call CheckChoice
  ${If} $Problem != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$Problem"
    Abort
  ${EndIf}
FunctionEnd

; $Problem = what to say of the switches, "" when they are fine: each one
; known (NSIS's own /S and /NCRC as NSIS reads them, in capitals; ours in
; any case), none contradicting another, a folder given as a full path.
; NSIS has taken /D= off the command line already: $INSTDIR holds it.
Function CheckSwitches
  StrCpy $Problem ""
  StrCpy $1 ""  ; /ALLUSERS
  StrCpy $2 ""  ; /CURRENTUSER
  StrCpy $3 ""  ; /MACHINEPART=
  StrCpy $4 ""  ; /NOTCURRENT
  StrCpy $8 ""  ; /LANGUAGE=, only beside /MACHINEPART=
  ${GetParameters} $ListRest
  StrCpy $ListSep " "
  ${DoWhile} $ListRest != ""
    Call NextItem
    ${If} $ListItem == ""
    ${OrIf} $ListItem S== "/S"
    ${OrIf} $ListItem S== "/NCRC"
    ${ElseIf} $ListItem == "/ALLUSERS"
      StrCpy $1 $ListItem
    ${ElseIf} $ListItem == "/CURRENTUSER"
      StrCpy $2 $ListItem
    ${ElseIf} $ListItem == "/NOTCURRENT"
      StrCpy $4 $ListItem
    ${ElseIf} $ListItem S== "/MACHINEPART=install"
    ${OrIf} $ListItem S== "/MACHINEPART=remove"
      StrCpy $3 $ListItem
    ${ElseIf} $ListItem S== "/LANGUAGE=${LANG_ENGLISH}"
    ${OrIf} $ListItem S== "/LANGUAGE=${LANG_JAPANESE}"
      ; The language the elevated copy is handed, for its entry.
      StrCpy $8 $ListItem
    ${Else}
      StrCpy $Named $ListItem
      StrCpy $Problem "$(SwitchUnknown)"
      Return
    ${EndIf}
  ${Loop}
  ; /D= as given: NSIS leaves $INSTDIR empty when it will not take it (not
  ; a full path, or a drive's root).
  System::Call 'kernel32::GetCommandLineW() w .r5'
  StrCpy $Named ""
  StrCpy $0 0
  ${Do}
    StrCpy $6 $5 4 $0
    ${If} $6 == ""
      ${ExitDo}
    ${ElseIf} $6 S== " /D="
      IntOp $0 $0 + 4
      StrCpy $Named $5 "" $0
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  StrCpy $0 $INSTDIR 2 1
  StrCpy $6 $INSTDIR 2
  ${If} $0 == ":\"
  ${OrIf} $6 == "\\"
    StrCpy $7 1
  ${Else}
    StrCpy $7 0
  ${EndIf}
  ${If} $Named != ""
    ${If} $INSTDIR == ""
    ${OrIf} $7 == 0
      StrCpy $Problem "$(FolderNotFull)"
      Return
    ${EndIf}
  ${EndIf}
  StrCpy $Named ""
  ${If} $1 != ""
  ${AndIf} $2 != ""
    StrCpy $Named "$1 $2"
  ${ElseIf} $1 != ""
  ${AndIf} $INSTDIR != ""
    StrCpy $Named "$1 /D=$INSTDIR"
  ${ElseIf} $3 != ""
  ${AndIf} "$1$2$4$INSTDIR" != ""
    StrCpy $Named "$3 $1$2$4"
    ${If} $INSTDIR != ""
      StrCpy $Named "$Named /D=$INSTDIR"
    ${EndIf}
  ${ElseIf} $8 != ""
  ${AndIf} $3 == ""
    StrCpy $Named $8
    StrCpy $Problem "$(SwitchUnknown)"
    Return
  ${EndIf}
  ${If} $Named != ""
    StrCpy $Problem "$(SwitchesConflict)"
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $MachineDir "$PROGRAMFILES64\Mipomipo"
  Call CheckSwitches
  ${If} $Problem != ""
    MessageBox MB_OK|MB_ICONSTOP "$Problem" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  ${If} $INSTDIR == ""
    ; An upgrade installs where the installation is.
    !insertmacro MIPO_ENTRY_FOLDER HKCU
    ${If} $0 != ""
      StrCpy $UserDir $0
    ${Else}
      StrCpy $UserDir "$LOCALAPPDATA\Programs\Mipomipo"
    ${EndIf}
  ${Else}
    StrCpy $UserDir $INSTDIR
    StrCpy $0 $UserDir 1 -1
    ${If} $0 == "\"
      StrCpy $UserDir $UserDir -1
    ${EndIf}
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
  ; A folder given is a folder for me only.
  ${If} $INSTDIR != ""
    StrCpy $Mode 0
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
  ; A folder given that is not ours to use is refused before anything.
  ${If} $INSTDIR != ""
    Call CheckUserFolder
    ${If} $Problem != ""
      MessageBox MB_OK|MB_ICONSTOP "$Problem" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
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
    !insertmacro MIPO_REMOVE_MACHINE_INSTALL "un."
    Return
  ${EndIf}
  ; Which installation this is: the folder it was started from, as Windows
  ; finds it, against the folders both entries record; not the spelling it
  ; was started with. In neither, nothing is removed.
  !insertmacro MIPO_ENTRY_FOLDER HKLM
  StrCpy $PlaceA $0
  StrCpy $PlaceB $INSTDIR
  Call un.SamePlace
  ${If} $Same != 1
    !insertmacro MIPO_ENTRY_FOLDER HKCU
    StrCpy $PlaceA $0
    Call un.SamePlace
    ${If} $Same != 1
      StrCpy $Named $INSTDIR
      MessageBox MB_OK|MB_ICONSTOP "$(NotAnInstallation)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    StrCpy $Same 0
  ${EndIf}
  Call un.CloseSaver
  ${If} $Same == 1
    StrCpy $R1 "$SYSDIR\${SCR_NAME}"
    GetFullPathName /SHORT $R2 $R1
    ; The elevated half runs from the installation's own folder, which only
    ; administrators can change; this copy of NSIS's runs from the user's
    ; temporary folder, which the user's every program can.
    ExecShellWait "runas" "$0\${UNINSTALLER}" "/S /MACHINEPART _?=$0"
    ClearErrors
    ReadRegStr $0 HKLM "${ENTRY_KEY}" "DisplayName"
    ${IfNot} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "$(UninstallRefused)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${Else}
    StrCpy $R1 "$0\${SCR_NAME}"
    GetFullPathName /SHORT $R2 $R1
    !insertmacro MIPO_REMOVE_USER_INSTALL "un."
  ${EndIf}
  Call un.GiveBackSaver
SectionEnd

Section /o "un.$(UnSettings)" SecSettings
  ${If} $UnPart != 1
    DeleteRegKey HKCU "Software\MipoSV3"
  ${EndIf}
SectionEnd

; As CheckSwitches: /S and /NCRC as NSIS reads them, /REMOVESETTINGS;
; /MACHINEPART (the elevated half) with nothing of the user's.
Function un.CheckSwitches
  StrCpy $Problem ""
  StrCpy $1 ""
  StrCpy $2 ""
  ${GetParameters} $ListRest
  StrCpy $ListSep " "
  ${DoWhile} $ListRest != ""
    Call un.NextItem
    ${If} $ListItem == ""
    ${OrIf} $ListItem S== "/S"
    ${OrIf} $ListItem S== "/NCRC"
    ${ElseIf} $ListItem == "/REMOVESETTINGS"
      StrCpy $1 $ListItem
    ${ElseIf} $ListItem S== "/MACHINEPART"
      StrCpy $2 $ListItem
    ${Else}
      StrCpy $Named $ListItem
      StrCpy $Problem "$(SwitchUnknown)"
      Return
    ${EndIf}
  ${Loop}
  ${If} $1 != ""
  ${AndIf} $2 != ""
    StrCpy $Named "$2 $1"
    StrCpy $Problem "$(SwitchesConflict)"
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.CheckSwitches
  ${If} $Problem != ""
    MessageBox MB_OK|MB_ICONSTOP "$Problem" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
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
