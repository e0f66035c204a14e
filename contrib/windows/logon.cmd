@echo off
rem asset-collector logon script: copy it to the domain's NETLOGON share and
rem assign it in a Group Policy object (User Configuration > Policies >
rem Windows Settings > Scripts (Logon/Logoff) > Logon > Add: logon.cmd,
rem Script Parameters: the region and the department, e.g. 郑州 产品部门).
rem
rem This file is saved in GBK (code page 936): cmd reads a batch file in the
rem console's code page, and chcp 936 below makes it read the Chinese values
rem right whatever the machine's own code page is. Edit it with an editor
rem that keeps GBK (Notepad: "ANSI" on a Chinese Windows), or the region and
rem department arrive garbled and the tool refuses them.
chcp 936 >nul
setlocal

rem Where the tool is; a test or a pilot may set COLLECTOR_EXE itself.
if not defined COLLECTOR_EXE set "COLLECTOR_EXE=\\corp.example\NETLOGON\asset-collector\asset-collector.exe"

rem The log daemon and the alert account. Every user who runs this script
rem can read it, and every value the tool can read: give the tool a WXWork
rem application whose only right is sending to the administrator, and
rem rotate its secret when staff leave.
if not defined COLLECTOR_LOG_DAEMON set "COLLECTOR_LOG_DAEMON=NBDC0001:16824"
if not defined COLLECTOR_WXWORK_CORPID set "COLLECTOR_WXWORK_CORPID=ww0123456789abcdef"
if not defined COLLECTOR_WXWORK_CORPSECRET set "COLLECTOR_WXWORK_CORPSECRET=replace-with-the-application-secret"
if not defined COLLECTOR_WXWORK_AGENTID set "COLLECTOR_WXWORK_AGENTID=1000014"

rem A logon must not wait long: the whole run (start-up to the end of the job)
rem ends within this many seconds, whatever hangs; the tool's default is 180.
if not defined COLLECTOR_RUN_TIMEOUT set "COLLECTOR_RUN_TIMEOUT=120"
rem Each program the tool runs (whoami, the DNS query, each adapter query)
rem within 30 s, so that two slow ones still leave the run time for the rest
rem (the run's limit above the limits it allows); the tool's default is 60.
if not defined COLLECTOR_CHILD_TIMEOUT set "COLLECTOR_CHILD_TIMEOUT=30"

rem The region and the department come from the script's parameters (the
rem GPO's Script Parameters field: one GPO per OU, say "郑州 产品部门");
rem without them, these defaults.
set "region=%~1"
if "%region%"=="" set "region=宁波"
set "dept=%~2"
if "%dept%"=="" set "dept=技术部门"

"%COLLECTOR_EXE%" -region "%region%" -dept "%dept%" -name "%USERNAME%"
set "status=%ERRORLEVEL%"
rem 0: done; 2: bad options; 255 (-1): region or name missing.
if not "%status%"=="0" echo asset-collector ended with status %status% 1>&2
endlocal & exit /b %status%
