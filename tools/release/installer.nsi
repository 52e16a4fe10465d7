; The per-user installer of KESTRIN Copier, built with Debian's makensis by make_release.py.
;
; Defines (all given by make_release.py):
;   VERSION       the release's version text, e.g. 1.2.0
;   VERSION4      the same as four numbers for the version resource, e.g. 1.2.0.0
;   PAYLOAD       the program to install (kestrin_copier.exe)
;   OUTFILE       the installer to write
;
; Command line (silent mode is NSIS's own /S; /D= must come last and unquoted):
;   /S            no window at all
;   /UPDATE       the program's updater started us: start the program again when done
;   /D=<folder>   install there instead of the per-user programs folder
;
; Exit codes: 0 installed; 1 cancelled; 2 aborted by NSIS (a write that failed midway, such as a
; full disk); 3 the running program did not end within 30 s so it could not be replaced; 4 the
; program file could not be written or put in place.
;
; The program installed before is never lost: the new one is written beside it as
; kestrin_copier.exe.new, and only once that file is complete is the old one renamed to
; kestrin_copier.exe.old and the new one renamed into its place. Any failure puts the old one back,
; waiting a few seconds for whatever holds it; should it never go back, the new one, if it was
; written whole, takes its place instead, so the Start-menu entry and the start-with-Windows
; entry still find a program (and, for an update, it is started again); the old copy is deleted
; only after success.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "KESTRIN Copier"
!define EXE "kestrin_copier.exe"
!define MAKER "Kestrin HQ"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.kestrinhq.copier"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${MAKER}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 ${MAKER}. All rights reserved."

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var IsUpdate
Var NewWritten ; "1" once kestrin_copier.exe.new holds the whole new program

Function .onInit
  SetShellVarContext current
  StrCpy $IsUpdate "0"
  StrCpy $NewWritten "0"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $IsUpdate "1"
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ; An install killed between its two renames left the program under its aside name. Putting
  ; it back can fail (a scanner holding it); that copy is then the user's only program, so it
  ; is deleted below only while the program file exists, and the install goes on to put the new
  ; program in place.
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
  ${AndIf} ${FileExists} "$INSTDIR\${EXE}.old"
    Rename "$INSTDIR\${EXE}.old" "$INSTDIR\${EXE}"
  ${EndIf}

  ; The updater ends the old program right after starting us, but Windows keeps its image
  ; locked until the process is gone. A running program's file cannot be opened for writing
  ; (it can be renamed, so a rename tells nothing), and opening it changes nothing in it.
  StrCpy $R0 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $R1 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $R1
      ${Break}
    ${EndIf}
    IntOp $R0 $R0 + 1
    ${If} $R0 >= 120
      SetErrorLevel 3
      Abort "The running ${PRODUCT} did not end."
    ${EndIf}
    Sleep 250
  ${Loop}

  ; Written beside the old program, which stays in place until the new one is complete. A
  ; silent File that cannot write skips the file and only sets the error flag.
  Delete "$INSTDIR\${EXE}.new"
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${EXE}.old"
  ${EndIf}
  SetOverwrite on
  ClearErrors
  File "/oname=${EXE}.new" "${PAYLOAD}"
  ${If} ${Errors}
    SetErrorLevel 4
    Abort "The program file could not be written."
  ${EndIf}
  StrCpy $NewWritten "1"
  ClearErrors
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    Rename "$INSTDIR\${EXE}" "$INSTDIR\${EXE}.old"
  ${EndIf}
  ${IfNot} ${Errors}
    Rename "$INSTDIR\${EXE}.new" "$INSTDIR\${EXE}"
  ${EndIf}
  ${If} ${Errors}
    SetErrorLevel 4
    Abort "The program file could not be put in place."
  ${EndIf}
  ; A scanner may hold the old copy for a moment; the next install removes it then.
  Delete "$INSTDIR\${EXE}.old"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function .onInstSuccess
  ; No arguments: the relaunch marker that the updater wrote decides window or tray.
  ${If} $IsUpdate == "1"
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

; Renames $R1 to the program's name, never over a program already there. Something holding the
; file (a scanner) refuses the rename for a moment, so it is tried again every 250 ms for about
; 5 s, as the wait for the running program is; it stops once a program is in place or $R1 is
; gone.
Function PutInPlace
  StrCpy $R0 0
  ${Do}
    ${If} ${FileExists} "$INSTDIR\${EXE}"
    ${OrIfNot} ${FileExists} "$R1"
      ${Break}
    ${EndIf}
    ${If} $R0 >= 20
      ${Break}
    ${ElseIf} $R0 > 0
      Sleep 250
    ${EndIf}
    Rename "$R1" "$INSTDIR\${EXE}"
    IntOp $R0 $R0 + 1
  ${Loop}
FunctionEnd

Function .onInstFailed
  ; Also reached when NSIS itself gives up midway (a full disk while unpacking). The program the
  ; user had goes back in place. The new one is deleted only once a program is there again: a
  ; failed update must not leave the Start-menu entry and the start-with-Windows entry pointing
  ; at nothing, nor the user without the updater, which lives in the program. So when the old
  ; one cannot be put back, the new one, if it was written whole, goes in its place; a half
  ; written one is no program and goes, as does the new one of a first install that failed.
  StrCpy $R1 "$INSTDIR\${EXE}.old"
  Call PutInPlace
  ${If} ${FileExists} "$INSTDIR\${EXE}"
  ${OrIf} $NewWritten != "1"
  ${OrIfNot} ${FileExists} "$INSTDIR\${EXE}.old"
    Delete "$INSTDIR\${EXE}.new"
  ${Else}
    StrCpy $R1 "$INSTDIR\${EXE}.new"
    Call PutInPlace
  ${EndIf}
  ; Do not leave the user without the program in the tray after a failed update, whatever
  ; failed. The updater ends the program within seconds of starting us, so a wait that ran out
  ; met something else holding the file (a scanner, a read-only mark); and should the old
  ; program still run after all, this start only hands over to it.
  ${If} $IsUpdate == "1"
  ${AndIf} ${FileExists} "$INSTDIR\${EXE}"
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; The program removes its Explorer verbs and its start-with-Windows entry itself.
  ${If} ${FileExists} "$INSTDIR\${EXE}"
    ExecWait '"$INSTDIR\${EXE}" --unregister'
  ${EndIf}
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${EXE}.new"
  Delete "$INSTDIR\${EXE}.old"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
