#!/usr/bin/env bash
# The Windows kit's page script: the driver installer lines of section "public" rewritten, every
# other line as it was, for the kit's own script and for the shapes a kit maker's may take; each
# encoding the build takes written as UTF-16 where it has letters beyond ASCII, and the scripts it
# stops on named with the reason, the line and the byte.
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
# rewrite_named NAME ENCODING: as rewrite, with the script's encoding named as the build option
# passes it.
rewrite_named() {
    cmake -DINPUT="$work/$1.ini" -DOUTPUT="$work/$1.out" '-DDRIVER64=drv\setup64.exe' \
        '-DDRIVER32=drv\setup32.exe' -DENCODING="$2" -P "$source/kit/windows/page-script.cmake" \
        >"$work/$1.log" 2>&1
}
# CMake wraps its messages; what they say is looked for with the lines joined.
said() {
    grep -qF -e "$2" <(tr -s ' \n' ' ' <"$work/$1.log") || { cat "$work/$1.log" >&2; return 1; }
}
letters='Zoë Łódź Ελλάδα Россия 日本'
central='Łódź, Brno: čeština, Győr'
expected_lines() {
    printf '[public]%b\nUSBDRIVER32=drv\\setup32.exe%b\nUSBDRIVER64=drv\\setup64.exe%b\n%b[Page1a]%b\nLine1=%s%b\n' \
        "$1" "$1" "$1" "$2" "$1" "$3" "$1"
}
printf '[public]\r\nUSBDRIVER64=a\r\n[Page1a]\r\nLine1=%s\r\n' "$letters" >"$work/utf8.ini"
printf '\xef\xbb\xbf[Page1a]\nLine1=%s\n' "$letters" >"$work/utf8mark.ini"
printf '\xef\xbb\xbf[Page1a]\nLine1=plain\n' >"$work/asciimark.ini"
{ printf '\xff\xfe'; printf '[Page1a]\r\nLine1=%s\r\n' "$letters" | iconv -f UTF-8 -t UTF-16LE; } \
    >"$work/utf16le.ini"
{ printf '\xfe\xff'; printf '[Page1a]\nLine1=%s\n' "$letters" | iconv -f UTF-8 -t UTF-16BE; } \
    >"$work/utf16be.ini"
{ printf '\xff\xfe'; printf '[Page1a]\nLine1=plain\n' | iconv -f UTF-8 -t UTF-16LE; } \
    >"$work/utf16ascii.ini"
printf '[Page1a]\r\nLine1=%s\r\n' "$central" | iconv -f UTF-8 -t WINDOWS-1250 >"$work/cp1250.ini"
printf '[Page1a]\r\nLine1=Gr\xfc\xdfe \x80 \x93x\x94\r\n' >"$work/cp1252.ini"
for name in utf8 utf8mark asciimark utf16le utf16be utf16ascii; do
    rewrite "$name"
done
rewrite_named cp1250 windows-1250
rewrite_named cp1252 WINDOWS-1252

# name | read as (the build's words) | line end | a blank line before [Page1a] | its Line1
cases=(
    "utf8|UTF-8 with letters beyond ASCII|\\r||$letters"
    "utf8mark|UTF-8 with its byte-order mark with letters beyond ASCII||\\n|$letters"
    "utf16le|UTF-16LE with its byte-order mark with letters beyond ASCII|\\r|\\r\\n|$letters"
    "utf16be|UTF-16BE with its byte-order mark with letters beyond ASCII||\\n|$letters"
    "utf16ascii|UTF-16LE with its byte-order mark,||\\n|plain"
    "cp1250|windows-1250 (named by -DTINDRA_PAGE_SCRIPT_ENCODING) with letters beyond ASCII|\\r|\\r\\n|$central"
    "cp1252|WINDOWS-1252 (named by -DTINDRA_PAGE_SCRIPT_ENCODING) with letters beyond ASCII|\\r|\\r\\n|Grüße € “x”"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name read_as end gap line1 <<<"$entry"
    check "$name: UTF-16LE with its mark, the same letters, driver lines set" test \
        "$(utf16_text "$work/$name.out")" = "$(expected_lines "$end" "$gap" "$line1")"
    check "  and the build says it read it as $read_as" said "$name" "$name.out: $read_as"
done
check "ASCII with a UTF-8 mark: as it is, mark kept" test \
    "$(cat "$work/asciimark.out")" = "$(printf '\xef\xbb\xbf[public]\nUSBDRIVER32=drv\\setup32.exe\nUSBDRIVER64=drv\\setup64.exe\n\n[Page1a]\nLine1=plain\n')"

# Refused: the build stops naming the file (and, where there is one, the line and the byte) and
# writes nothing.
printf '[public]\nUSBMODEMNAME=SILABSER\n[Page1a]\nLine1=ok\nLine2=\xe8esky\n' >"$work/unnamed.ini"
{ printf '\xef\xbb\xbf[Page1a]\nLine1=a\n'; printf 'Line2=\x80\n'; } >"$work/badmark.ini"
printf '[Page1a]\nLine1=ok\nLine2=\xc3' >"$work/cut.ini"
printf '[Page1a]\nLine1=\xf4\x90\x80\x80\n' >"$work/beyond.ini"
cp "$work/cp1250.ini" "$work/unknown.ini"
printf '[Page1a]\nLine1=ok\nLine2=\x81\n' >"$work/undefined.ini"
printf '\xff\xfe[\x00p\x00]' >"$work/oddutf16.ini"
refused=(
    "unnamed||unnamed.ini:5: byte 0xE8 is not UTF-8; name the script's encoding with -DTINDRA_PAGE_SCRIPT_ENCODING=..."
    "badmark||badmark.ini:3: byte 0x80 is not UTF-8; the script begins with the UTF-8 byte-order mark"
    "cut||cut.ini:3: byte 0xC3 is not UTF-8"
    "beyond||beyond.ini:2: byte 0xF4 is not UTF-8"
    "unknown|windows-9999|-DTINDRA_PAGE_SCRIPT_ENCODING=windows-9999: iconv knows no such encoding"
    "undefined|windows-1252|undefined.ini:3: not windows-1252: illegal input sequence at position 24"
    "oddutf16||oddutf16.ini:1: not UTF-16: incomplete character"
)
for entry in "${refused[@]}"; do
    IFS='|' read -r name encoding reason <<<"$entry"
    check "$name: refused" not rewrite_named "$name" "$encoding"
    check "  saying why" said "$name" "$reason"
    check "  and nothing is written" test ! -e "$work/$name.out" -a ! -e "$work/$name.out.utf8"
done
exit "$fail"
