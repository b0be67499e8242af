#!/usr/bin/env bash
# The kit description as the build reads it (cmake/kit-description.cmake) and the kit's icon as
# the build makes it (cmake/kit-icon.cmake), through read-description.cmake: what a description
# gives, what it refuses with the line and the reason, and which source picture each size of the
# icon comes from.
#   tests/kit-maker/description.sh SOURCE_ROOT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../package/checks.sh"
root=$(realpath "$1")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-kit-description.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
maker=$scratch/maker
mkdir -p "$maker/pictures" "$maker/icons" "$scratch/elsewhere"
: >"$maker/firmware.hex"
: >"$maker/installer.ini"

base='name = fjordlys-kit
product = Fjordlys Måler
publisher = Fjordlys Instrumenter AS
contact = service@fjordlys.invalid
firmware-version = 3.1.0
firmware = firmware.hex
pages = installer.ini
pictures = pictures
icon = icons
bridges = 0403:6015'

# read TEXT [ICON_FOLDER]: the description TEXT read from another folder than its own (paths
# are its folder's); the output in $scratch/out. Fails when the build would stop.
read_description() {
    printf '%s\n' "$1" >"$maker/kit.ini"
    local icon=()
    [ -z "${2-}" ] || icon=(-DICON="$2")
    (cd "$scratch/elsewhere" &&
        cmake -DROOT="$root" -DFILE="$maker/kit.ini" "${icon[@]}" -P "$here/read-description.cmake") \
        >"$scratch/raw" 2>&1
    local status=$?
    # CMake wraps its messages; one line each, for grep.
    tr -s '\n ' '  ' <"$scratch/raw" >"$scratch/out"
    return $status
}
# took TEXT KEY=VALUE...: the description is taken, with these values.
took() {
    local text=$1 pair
    shift
    read_description "$text" || { cat "$scratch/out" >&2; return 1; }
    for pair; do
        grep -qxF -- "-- $pair" "$scratch/raw" || { cat "$scratch/raw" >&2; return 1; }
    done
}
# refused TEXT MESSAGE [ICON_FOLDER]: the description stops the build with MESSAGE (a regular
# expression).
refused() {
    if read_description "$1" "${3-}"; then
        echo "taken" >&2
        return 1
    fi
    grep -q -- "$2" "$scratch/out" || { cat "$scratch/raw" >&2; return 1; }
}
without() { grep -v "^$1 =" <<<"$base"; }
with() { without "$1" && echo "$1 = $2"; }

echo "descriptions taken:"
check "paths are the description's folder's, the version the firmware's" \
    took "$base" "KIT_DESC_FIRMWARE=$maker/firmware.hex" "KIT_DESC_PICTURES=$maker/pictures" \
    "KIT_VERSION=3.1.0" "KIT_VERSION_NUMBERS=3,1,0,0" "KIT_PRODUCT=Fjordlys Måler" \
    "KIT_SUMMARY=firmware update kit of Fjordlys Måler" 'KIT_DESC_DRIVER64=drv\usb-driver-setup.exe'
check "the kit's own version wins over the firmware's" \
    took "$base
version = 3.1.0~rc1" "KIT_VERSION=3.1.0~rc1" "KIT_VERSION_NUMBERS=3,1,0,0"
check "a version of one number" took "$(with firmware-version 2)" "KIT_VERSION_NUMBERS=2,0,0,0"
check "bridges in small letters, each once, by commas or blanks" \
    took "$(with bridges '0403:6015,10C4:EA60  0403:6015')" "KIT_BRIDGES=0403:6015;10c4:ea60"
check "Windows line ends, a byte-order mark and comments" \
    took "$(printf '\357\273\277# the meter\r\n%s\r\n' "$(sed 's/$/\r/' <<<"$base")")" "KIT_NAME=fjordlys-kit"

echo "descriptions refused, with the line and the reason:"
# Each case: what, then the description as the base without a key, with a key's value changed
# (on the last line) or with a line added, and the message.
while IFS='|' read -r what how key value message; do
    case $how in
        without) text=$(without "$key") ;;
        with) text=$(with "$key" "$value") ;;
        add) text="$base
$value" ;;
    esac
    check "$what" refused "$text" "$message"
done <<'EOF'
no name|without|name||kit.ini: "name" must be given
a name Debian would refuse|with|name|Fjordlys-Kit|kit.ini:10: name "Fjordlys-Kit": small letters
a key the build does not know|add||produkt = x|kit.ini:11: unknown key "produkt" (the keys are name, product
a key given twice|add||product = Other|kit.ini:11: "product" again (first on line 2)
a line that is no key and value|add||[kit]|kit.ini:11: not "key = value": \[kit\]
no version at all|without|firmware-version||"version" or "firmware-version" must be given
a version with blanks|with|firmware-version|3.1 beta|kit.ini:10: version "3.1 beta": up to four numbers
a version number Windows cannot hold|with|firmware-version|3.70000.0|70000 is more than 65535
a bridge of five digits|with|bridges|0403:60015|bridge "0403:60015": a USB vendor and product id
a firmware that is not there|with|firmware|missing.hex|kit.ini:10: firmware: no such file or folder .*/maker/missing.hex
a picture folder that is a file|with|pictures|firmware.hex|pictures: .*/firmware.hex is not a folder
a contact that is no address|with|contact|Kari|contact "Kari" is not a mail address
a product with a double quote|with|product|Fjordlys "Måler"|product: no double quote or backslash
a semicolon in a value|with|summary|a; b|"summary": no semicolon in a value
EOF

# A picture of SIZE pixels square in COLOUR.
picture() { convert -size "$1x$1" "xc:$2" "PNG32:$3"; }
red="srgba(255,0,0,1)" blue="srgba(0,0,255,1)" green="srgba(0,128,0,1)"
# colour_of PNG: its middle pixel, as ImageMagick names it.
colour_of() { convert "$1" -gravity center -crop 1x1+0+0 -format '%[pixel:p{0,0}]' info:; }
# icon_took SIZE COLOUR: the made icon of SIZE pixels is SIZE square and of COLOUR.
icon_took() {
    local file=$scratch/icon/icon-$1.png
    [ "$(identify -format '%w %h' "$file")" = "$1 $1" ] && [ "$(colour_of "$file")" = "$2" ] ||
        { identify "$file" >&2; colour_of "$file" >&2; return 1; }
}

echo "the kit's icon:"
picture 16 red "$maker/icons/small.png"
picture 256 blue "$maker/icons/large.png"
read_description "$base" "$scratch/icon" || { cat "$scratch/out" >&2; exit 1; }
check "each size from the picture drawn at it" icon_took 16 "$red"
check "  else scaled down from the smallest larger one" icon_took 32 "$blue"
check "  without a warning" not grep -q Warning "$scratch/out"
check "  the Windows icon holds eight sizes" \
    test "$(identify -format '%w ' "$scratch/icon/kit.ico")" = "16 20 24 32 40 48 64 256 "

rm -rf "$scratch/icon" "$maker/icons"/*
convert -size 16x16 xc:red -size 256x256 xc:blue "$scratch/source.ico"
cp "$scratch/source.ico" "$maker/icons.ico"
read_description "$(with icon icons.ico)" "$scratch/icon" || { cat "$scratch/out" >&2; exit 1; }
check "an ICO's pictures chosen the same way" icon_took 16 "$red"
check "  (the larger one)" icon_took 64 "$blue"

rm -rf "$scratch/icon"
convert -size 48x32 xc:green "PNG32:$maker/icons/only.png"
read_description "$base" "$scratch/icon" || { cat "$scratch/out" >&2; exit 1; }
check "a small picture is scaled up, and the build says which sizes blur" \
    grep -q "has no picture of 64, 128, 256 pixels or larger" "$scratch/out"
check "  one not square is said so, and centred on a square" \
    grep -q "is 48 x 32, not square" "$scratch/out"
check "    every size square all the same" icon_took 256 "$green"
check "a picture of another kind is refused" \
    refused "$(with icon firmware.hex)" "icon: .*/firmware.hex is neither a PNG nor an ICO" \
    "$scratch/icon"
exit "$fail"
