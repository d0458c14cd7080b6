@echo off
rem Puts korvex's programs first on this console's PATH: "call" it from a
rem console, or let the Start menu's "korvex console" run it. It changes
rem nothing outside the console.
set "PATH=%~dp0bin;%PATH%"
title korvex
echo korvex: brennvart --help, tvhdict --help
