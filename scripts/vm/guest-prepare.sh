#!/bin/sh
# The first boot of a new image: creates the 32-bit Wine prefix once, with
# Wine's own fonts in it (Debian's Wine does not search where fonts-wine puts
# them: without Tahoma and Marlett the dialog is laid out in another font and
# the caption buttons draw as letters) and the settings for unattended runs
# (Wine draws the window frames itself, as there is no window manager, and
# a crash ends the program instead of opening a dialog).
#
# Under emulation the prefix takes most of the image build: the settings go
# in with one program, while the server wineboot started still runs.
set -ex
# A second try starts from a clean prefix.
rm -rf "$WINEPREFIX"
# On a loaded machine wineboot can give up waiting (it ended with 53 after
# five minutes) while the prefix's setup goes on in the background: the
# setup is waited for and the prefix then checked instead.
wineboot -i || echo "wineboot ended with $?; waiting for the prefix's setup"
wineserver -w
test -f "$WINEPREFIX/system.reg"
test -d "$WINEPREFIX/drive_c/windows/system32"
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
cat >"$WINEPREFIX/drive_c/kra64-settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
wine reg import 'C:\kra64-settings.reg'
rm "$WINEPREFIX/drive_c/kra64-settings.reg"
# The registry reaches the prefix's files when the server ends.
wineserver -w
touch "$WINEPREFIX/.kra64-prefix-ready"
