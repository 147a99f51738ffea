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
; The longest path Windows' programs are sure to handle (MAX_PATH less the end).
!define MAX_PATH_CHARS 259
!define SAVER_CLASS "SimpleSSWindow"
; The caption of the saver's settings dialog, which has the dialog class.
!define SAVER_DIALOG_CAPTION "みぽみぽせーばー３の設定"

; The Start menu of the installing user.
!macro MIPO_SHORTCUT_PATH VAR
  SetShellVarContext current
  StrCpy ${VAR} "$SMPROGRAMS\${SHORTCUT_NAME}"
!macroend

; What an installation made is kept in its entry, so that the uninstall
; takes away exactly that and nothing that merely has the same name: the
; files (the saver first), and the highest folder it created (it made
; every folder from there down to its own), each list joined by "|", which
; no Windows path holds. The uninstall obeys a record only where it names
; what an installation can make (MayBeMadeFile, MayBeMadeFolder).
!define MADE_FILES "MadeFiles"
!define MADE_FOLDERS "MadeFolders"

Var MadeFiles
Var MadeFolders
Var RecordedDir   ; the installation's folder its entry names
Var ListSep       ; NextItem: the separator,
Var ListRest      ; the list, which keeps what follows the item,
Var ListItem      ; and the item taken off its front
Var PlaceA        ; SamePlace: the two paths, and the answer
Var PlaceB
Var Same
Var MayRestart    ; 1 where the list of the next restart may be written
Var Named         ; the file, folder or switch a message names

!macro MIPO_READ_RECORD ROOT
  ReadRegStr $MadeFiles ${ROOT} "${ENTRY_KEY}" "${MADE_FILES}"
  ReadRegStr $MadeFolders ${ROOT} "${ENTRY_KEY}" "${MADE_FOLDERS}"
  ReadRegStr $RecordedDir ${ROOT} "${ENTRY_KEY}" "InstallLocation"
!macroend

!macro MIPO_WRITE_RECORD ROOT
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "${MADE_FILES}" $MadeFiles
  WriteRegStr ${ROOT} "${ENTRY_KEY}" "${MADE_FOLDERS}" $MadeFolders
!macroend

; A per-user installation: what its entry records, and the entry. Only
; what the install made goes; a folder only when that leaves it empty.
!macro MIPO_REMOVE_USER_INSTALL UN
  !insertmacro MIPO_READ_RECORD HKCU
  StrCpy $MayRestart 0
  Call ${UN}RemoveRecorded
  DeleteRegKey HKCU "${ENTRY_KEY}"
!macroend

; An all-users installation's machine part: run elevated.
!macro MIPO_REMOVE_MACHINE_INSTALL UN
  !insertmacro MIPO_READ_RECORD HKLM
  StrCpy $MayRestart 1
  Call ${UN}RemoveRecorded
  DeleteRegKey HKLM "${ENTRY_KEY}"
!macroend

!macro MIPO_LAYOUT_FUNCTIONS UN
; $ListItem = the item at the front of $ListRest, up to $ListSep; $ListRest
; keeps what follows.
Function ${UN}NextItem
  Push $0
  Push $1
  StrCpy $0 0
  ${Do}
    StrCpy $1 $ListRest 1 $0
    ${If} $1 == ""
    ${OrIf} $1 == $ListSep
      ${ExitDo}
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  StrCpy $ListItem $ListRest $0
  IntOp $0 $0 + 1
  StrCpy $ListRest $ListRest "" $0
  Pop $1
  Pop $0
FunctionEnd

; Pushes what a file or folder is to the file system (its volume and
; index), "" when it is not there; takes its path from the stack.
Function ${UN}FileIdentity
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ; FILE_SHARE_READ|WRITE|DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS
  ; (which opens folders too); no access asked, so nothing is held.
  System::Call 'kernel32::CreateFileW(w r0, i 0, i 7, p 0, i 3, i 0x02000000, p 0) p .r1'
  StrCpy $0 ""
  ; BY_HANDLE_FILE_INFORMATION: attributes, three times, the volume's
  ; serial number, size (two), links, index (two).
  System::Call '*(i, l, l, l, i, i, i, i, i, i) p .r2'
  System::Call 'kernel32::GetFileInformationByHandle(p r1, p r2) i .r3'
  ${If} $3 != 0
    System::Call '*$2(i, l, l, l, i .r3, i, i, i, i .r4, i .r5)'
    StrCpy $0 "$3:$4:$5"
  ${EndIf}
  System::Free $2
  System::Call 'kernel32::CloseHandle(p r1)'
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; $Same = 1 when $PlaceA and $PlaceB are the same file or folder as Windows
; finds it, however either is spelt (an 8.3 name, another case, a trailing
; backslash, a junction on the way); two paths of which neither is there
; are compared as text, without regard to case.
Function ${UN}SamePlace
  Push $0
  Push $1
  StrCpy $Same 0
  ${If} $PlaceA != ""
  ${AndIf} $PlaceB != ""
    Push $PlaceA
    Call ${UN}FileIdentity
    Pop $0
    Push $PlaceB
    Call ${UN}FileIdentity
    Pop $1
    ${If} $0 != ""
    ${AndIf} $0 == $1
      StrCpy $Same 1
    ${ElseIf} $0 == ""
    ${AndIf} $1 == ""
    ${AndIf} $PlaceA == $PlaceB
      StrCpy $Same 1
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; Removes what $MadeFiles and $MadeFolders list: the files, then each
; folder when that leaves it empty. A file that will not go (in use) stops
; everything with error level 2 before anything else goes when it is the
; first (the saver), unless $MayRestart is 1 (the elevated half: Windows
; lets administrators have it removed at the restart). The uninstaller's
; own file, which cannot go while it runs, is left to the restart too.
; $Same = 1 when the file $PlaceA is ours by what it is, not by its name:
; its version resource names our product (the saver's does, and so does
; the uninstaller's, which is the installer's).
Function ${UN}OurFile
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $Same 0
  StrCpy $0 $PlaceA
  System::Call 'version::GetFileVersionInfoSizeW(w r0, p 0) i .r1'
  ${If} $1 > 0
    System::Alloc $1
    Pop $2
    System::Call 'version::GetFileVersionInfoW(w r0, i 0, i r1, p r2) i .r3'
    ${If} $3 != 0
      System::Call 'version::VerQueryValueW(p r2, w "\VarFileInfo\Translation", *p .r3, *i .r4) i .r1'
      ${If} $1 != 0
      ${AndIf} $4 >= 4
        System::Call '*$3(&i2 .r3, &i2 .r4)'
        IntFmt $3 "%04x" $3
        IntFmt $4 "%04x" $4
        System::Call 'version::VerQueryValueW(p r2, w "\StringFileInfo\$3$4\ProductName", *p .r3, *i .r4) i .r1'
        ${If} $1 != 0
        ${AndIf} $4 > 0
          System::Call 'kernel32::lstrcpynW(w .r4, p r3, i ${NSIS_MAX_STRLEN}) p'
          ${If} $4 S== "${PRODUCT}"
            StrCpy $Same 1
          ${EndIf}
        ${EndIf}
      ${EndIf}
    ${EndIf}
    System::Free $2
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $Same = 1 when $ListItem is a file an installation could have made: the
; saver or the uninstaller in the recorded folder, the saver in System32
; (only for all users), the Start-menu entry (only for me only). A record
; that names anything else (changed by someone, or damaged) is not obeyed.
Function ${UN}MayBeMadeFile
  Push $0
  Push $1
  StrCpy $Same 0
  ${GetParent} $ListItem $0
  ${GetFileName} $ListItem $1
  ${If} $RecordedDir != ""
  ${AndIf} $0 == $RecordedDir
    ${If} $1 == "${SCR_NAME}"
    ${OrIf} $1 == "${UNINSTALLER}"
      StrCpy $Same 1
    ${EndIf}
  ${EndIf}
  ${If} $MayRestart == 1
    ${If} $0 == $SYSDIR
    ${AndIf} $1 == "${SCR_NAME}"
      StrCpy $Same 1
    ${EndIf}
  ${EndIf}
  ; Of our names and places, and ours by what it is (a file someone put
  ; there since stays).
  ${If} $Same == 1
  ${AndIf} ${FileExists} $ListItem
    StrCpy $PlaceA $ListItem
    Call ${UN}OurFile
  ${EndIf}
  ${If} $MayRestart != 1
    !insertmacro MIPO_SHORTCUT_PATH $0
    ${If} $ListItem == $0
      StrCpy $Same 1
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; $Same = 1 when $ListItem is the recorded folder or one above it: the only
; folders an installation makes.
Function ${UN}MayBeMadeFolder
  Push $0
  StrCpy $Same 0
  ${If} $RecordedDir != ""
    ${If} $ListItem == $RecordedDir
      StrCpy $Same 1
    ${Else}
      StrLen $0 "$ListItem\"
      StrCpy $0 $RecordedDir $0
      ${If} $ListItem != ""
      ${AndIf} $0 == "$ListItem\"
        StrCpy $Same 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $0
FunctionEnd

Function ${UN}RemoveRecorded
  Push $0
  Push $1
  StrCpy $1 0
  StrCpy $ListSep "|"
  StrCpy $ListRest $MadeFiles
  ${DoWhile} $ListRest != ""
    Call ${UN}NextItem
    ${If} $ListItem != ""
      Call ${UN}MayBeMadeFile
    ${EndIf}
    ${If} $ListItem != ""
    ${AndIf} $Same == 1
      Delete $ListItem
      ${If} ${FileExists} $ListItem
        StrCpy $PlaceA $ListItem
        StrCpy $PlaceB $EXEPATH
        Call ${UN}SamePlace
        ${If} $MayRestart == 1
        ${OrIf} $Same == 1
          Delete /REBOOTOK $ListItem
          StrCpy $1 1
        ${Else}
          StrCpy $Named $ListItem
          MessageBox MB_OK|MB_ICONSTOP "$(InUse)" /SD IDOK
          SetErrorLevel 2
          Abort
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${Loop}
  ; The folders: the recorded folder and those above it, up to the highest
  ; the record names (the install made all of them), each when empty.
  Push $2
  Push $3
  StrCpy $3 ""
  StrCpy $ListRest $MadeFolders
  ${DoWhile} $ListRest != ""
    Call ${UN}NextItem
    Call ${UN}MayBeMadeFolder
    StrLen $2 $ListItem
    ${If} $Same == 1
    ${AndIf} $3 == ""
      StrCpy $3 $ListItem
    ${ElseIf} $Same == 1
      StrLen $0 $3
      ${If} $2 < $0
        StrCpy $3 $ListItem
      ${EndIf}
    ${EndIf}
  ${Loop}
  ${If} $3 != ""
    StrCpy $2 $RecordedDir
    ${Do}
      ${If} $1 == 1
        RMDir /REBOOTOK $2
      ${Else}
        RMDir $2
      ${EndIf}
      ${If} $2 == $3
      ${OrIf} $2 == ""
        ${ExitDo}
      ${EndIf}
      ${GetParent} $2 $2
    ${Loop}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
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
