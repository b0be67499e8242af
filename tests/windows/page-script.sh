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

# Letters beyond ASCII: written as UTF-16LE behind its mark, whichever way they came, with the
# driver lines set as in any script; the build says what it did.
utf16_text() {
    local bytes
    bytes=$(head -c 2 "$1" | od -An -tx1 | tr -d ' \n')
    [ "$bytes" = fffe ] && tail -c +3 "$1" | iconv -f UTF-16LE -t UTF-8
}
letters='Zoë Łódź Ελλάδα Россия 日本'
printf '[public]\r\nUSBDRIVER64=a\r\n[Page1a]\r\nLine1=%s\r\n' "$letters" >"$work/utf8.ini"
printf '\xef\xbb\xbf[Page1a]\nLine1=%s\n' "$letters" >"$work/utf8mark.ini"
printf '[Page1a]\r\nLine1=Gr\xfc\xdfe \x80 \x93x\x94\r\n' >"$work/cp1252.ini"
printf '\xef\xbb\xbf[Page1a]\nLine1=plain\n' >"$work/asciimark.ini"
for name in utf8 utf8mark cp1252 asciimark; do
    rewrite "$name"
done
check "UTF-8: UTF-16LE with its mark, the same letters, driver lines set" test \
    "$(utf16_text "$work/utf8.out")" = "$(printf '[public]\r\nUSBDRIVER32=drv\\setup32.exe\r\nUSBDRIVER64=drv\\setup64.exe\r\n[Page1a]\r\nLine1=%s\r\n' "$letters")"
check "  and the build says so" grep -q \
    "utf8.out: UTF-8 with letters beyond ASCII, written as UTF-16LE with its byte-order mark" \
    <(tr -s ' \n' ' ' <"$work/utf8.log")
check "UTF-8 with its mark: one mark, UTF-16's" test \
    "$(utf16_text "$work/utf8mark.out")" = "$(printf '[public]\nUSBDRIVER32=drv\\setup32.exe\nUSBDRIVER64=drv\\setup64.exe\n\n[Page1a]\nLine1=%s\n' "$letters")"
check "Windows-1252: its letters in UTF-16LE" test \
    "$(utf16_text "$work/cp1252.out" | tail -n 1)" = "$(printf 'Line1=Grüße € “x”\r')"
check "  and the build names Windows-1252" grep -q "cp1252.out: Windows-1252 (not valid UTF-8)" \
    <(tr -s ' \n' ' ' <"$work/cp1252.log")
check "ASCII with a UTF-8 mark: as it is, mark kept" test \
    "$(cat "$work/asciimark.out")" = "$(printf '\xef\xbb\xbf[public]\nUSBDRIVER32=drv\\setup32.exe\nUSBDRIVER64=drv\\setup64.exe\n\n[Page1a]\nLine1=plain\n')"

printf '\xff\xfe[\x00p\x00]\x00' >"$work/utf16.ini"
check "a UTF-16 script is refused, naming the file" not rewrite utf16
check "  and nothing is written" test ! -e "$work/utf16.out"
# CMake wraps its messages; the reason is looked for with the lines joined.
check "  with a reason" grep -q "utf16.ini: the Windows kit's driver lines are set in an 8-bit" \
    <(tr -s ' \n' ' ' <"$work/utf16.log")
exit "$fail"
