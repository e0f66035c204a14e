' asset-collector: runs logon.cmd, from the folder this file is in, with
' this script's arguments and no window. A scheduled task that starts
' cmd.exe shows its console window on the user's desktop (the task's
' <Hidden> setting only hides the task in Task Scheduler), and closing that
' window ends the run; started through this file, with window style 0, no
' window shows. The exit status is logon.cmd's.
'
'   wscript.exe //B //NoLogo run-hidden.vbs REGION DEPARTMENT
Option Explicit
Dim shell, files, folder, line, i
Set shell = CreateObject("WScript.Shell")
Set files = CreateObject("Scripting.FileSystemObject")
folder = files.GetParentFolderName(WScript.ScriptFullName)
' cmd /s /c "...": cmd takes off the outer quotes and runs the rest as it is.
line = "cmd.exe /s /c """"" & folder & "\logon.cmd"""
For i = 0 To WScript.Arguments.Count - 1
  line = line & " """ & WScript.Arguments(i) & """"
Next
line = line & """"
WScript.Quit shell.Run(line, 0, True)
