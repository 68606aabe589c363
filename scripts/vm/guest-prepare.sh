#!/bin/sh
# The first boot of a new image: creates the 32-bit Wine prefix once, with
# Wine's own fonts in it (Debian's Wine does not search where fonts-wine puts
# them: without Tahoma and Marlett the dialog is laid out in another font and
# the caption buttons draw as letters) and the settings for unattended runs
# (Wine draws the window frames itself, as there is no window manager, and
# a crash ends the program instead of opening a dialog).
set -e
wineboot -i
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
for key in Decorated Managed; do
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v "$key" /d N /f
done
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
# The registry reaches the prefix's files when the server ends.
wineserver -w
touch "$WINEPREFIX/.kra64-prefix-ready"
