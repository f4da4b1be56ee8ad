#!/usr/bin/env bash
# Prepares a Wine prefix for running the Windows build headless and leaves a
# persistent wineserver with its services running, detached from the
# caller's standard streams. Source it: it exports WINEPREFIX, WINEDEBUG and
# WINEDLLOVERRIDES for the commands that follow.
#
# Order matters: a wineserver (or services.exe) started by the first test
# would inherit ctest's output pipe and keep it open, so every test would
# wait for it; started here on /dev/null it cannot.
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/veze-wine}
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs .NET or a browser.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wine wineboot --init </dev/null >/dev/null 2>&1
  timeout 120 wineserver -w
  # The version cmd's `ver` reports, as on a current desktop.
  timeout 120 wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f </dev/null >/dev/null 2>&1
  timeout 120 wineserver -w
fi
# A server left running by an earlier run is kept: -p then reports failure.
wineserver -p </dev/null >/dev/null 2>&1 || true
timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>&1
