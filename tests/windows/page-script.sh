#!/usr/bin/env bash
# The Windows kit's page script: the driver installer lines of section "public" rewritten, every
# other line as it was, for the kit's own script and for the shapes a kit maker's may take.
#   page-script.sh SOURCE WORK
set -euo pipefail
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
source "$(dirname "$0")/../package/checks.sh"

# rewrite NAME: NAME.ini (written by the case) through the rewrite into NAME.out.
rewrite() {
    cmake -DINPUT="$work/$1.ini" -DOUTPUT="$work/$1.out" '-DDRIVER64=drv\setup64.exe' \
        '-DDRIVER32=drv\setup32.exe' -P "$source/kit/windows/page-script.cmake" \
        >"$work/$1.log" 2>&1
}

cp "$source/kit/installer.ini" "$work/kit.ini"
rewrite kit
check "kit's script: only the two driver lines differ" test \
    "$(diff "$work/kit.ini" "$work/kit.out" | grep '^[<>]')" = '< USBDRIVER64=usb-bridge-access.sh
< USBDRIVER32=usb-bridge-access.sh
> USBDRIVER64=drv\setup64.exe
> USBDRIVER32=drv\setup32.exe'

# Names in any letter case with blanks around "=", line ends as written on Windows; the first
# of two lines for a key is the one the wizard reads.
printf '[Public]\r\n  usbDriver64 = old.sh\r\nUSBDRIVER32=old.sh\r\nusbdriver64=second.sh\r\n[Page1a]\r\nLine1=a;b\r\n' \
    >"$work/case.ini"
rewrite case
check "any letter case, line ends kept, the first line of a key" test \
    "$(cat "$work/case.out")" = "$(printf '[Public]\r\nUSBDRIVER64=drv\\setup64.exe\r\nUSBDRIVER32=drv\\setup32.exe\r\nusbdriver64=second.sh\r\n[Page1a]\r\nLine1=a;b\r\n')"

printf '; pages\n[public]\nUSBMODEMNAME=SILABSER\n[Page1a]\nLine1=x\n' >"$work/nokeys.ini"
rewrite nokeys
check "keys missing: added at the top of public" test "$(cat "$work/nokeys.out")" = \
    "$(printf '; pages\n[public]\nUSBDRIVER32=drv\\setup32.exe\nUSBDRIVER64=drv\\setup64.exe\nUSBMODEMNAME=SILABSER\n[Page1a]\nLine1=x\n')"

printf '[Page1a]\nLine1=x\n' >"$work/nopublic.ini"
rewrite nopublic
check "no public section: one in front" test "$(cat "$work/nopublic.out")" = \
    "$(printf '[public]\nUSBDRIVER32=drv\\setup32.exe\nUSBDRIVER64=drv\\setup64.exe\n\n[Page1a]\nLine1=x\n')"

printf '\xff\xfe[\x00p\x00]\x00' >"$work/utf16.ini"
check "a UTF-16 script is refused, naming the file" not rewrite utf16
check "  and nothing is written" test ! -e "$work/utf16.out"
# CMake wraps the message where the folder's name makes it long.
check "  with a reason" grep -qF "utf16.ini: the Windows kit's driver lines" \
    <(tr -s ' \n' ' ' <"$work/utf16.log")
exit "$fail"
