#!/usr/bin/env bash
# A kit maker's second kit, built and demonstrated with the maker's own commands (scripts/kit,
# scripts/demo --kit) from the description in this folder: another name, product (with a letter
# beyond ASCII) and publisher, the version taken from the firmware's, two bridges, a page script
# with Norwegian letters, and its own icon, firmware (made with objcopy) and pictures, which this
# check makes in a scratch copy.
# - A PNG picture in the page script stops the build, which names it; the JPEG is taken.
# - Linux: the kit folder, its archive and the Debian package carry the kit's names and version,
#   the menu entry its product and icon in every size, the udev rule both bridges.
# - Windows: the zip and its folder bear the kit's name and version; every program's version
#   resource, read back under Wine as Explorer reads it, names the product, publisher and
#   version, and its icon has every size, drawn from the kit's icon.
# - The demo of the kit reaches Page4 with the flash right, on Linux and under Wine.
# - A signed zip stays as it is through an unsigned build and a demo of the same kit.
#   tests/kit-maker/check.sh WIN32_BUILD [--linux]
# WIN32_BUILD holds win32_version_info.exe (scripts/lib/build.sh, kit_win32_build); --linux
# leaves out the Windows kit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/wine.sh"
source "$here/../package/checks.sh"

win32=$(realpath "$1")
windows=yes
[ "${2-}" != --linux ] || windows=""
unset TINDRA_SIGNING_CERTIFICATE TINDRA_SIGNING_PASSWORD TINDRA_SIGNING_PASSWORD_FILE \
    TINDRA_SIGNING_TIMESTAMP TINDRA_SIGNING_PKCS11_MODULE TINDRA_SIGNING_KEY

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-kit-maker.XXXXXX")
cleanup() {
    [ -z "${KIT_WINESERVER-}" ] || "$KIT_WINESERVER" -k 2>/dev/null || true
    kit_stop_background
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

name=fjordlys-kit
product="Fjordlys Måler"
publisher="Fjordlys Instrumenter AS"
version=3.1.0
linux_build=$KIT_ROOT/build/kit-$name-linux
windows_build=$KIT_ROOT/build/kit-$name-windows

# The maker's folder: the description and page script from here; the icon (a magenta disc, so
# that it cannot pass for the kit's green arrow), the firmware and the pictures made now.
maker=$scratch/maker
mkdir -p "$maker/pictures"
cp "$here/kit.ini" "$here/installer.ini" "$maker/"
convert -size 256x256 xc:none -fill '#C0307A' -draw 'circle 128,128 128,8' \
    -fill white -draw 'rectangle 104,56 152,200' "PNG32:$maker/icon.png"
printf 'Fjordlys Måler 3.1.0, block %04d\n' $(seq 200) >"$scratch/firmware.bin"
objcopy -I binary -O ihex "$scratch/firmware.bin" "$maker/firmware.hex"
for picture in welcome usb update done error; do
    convert -size 642x229 gradient:'#1E5A8C-#D8E6F0' "$maker/pictures/$picture.jpg"
done
convert -size 642x229 gradient:'#1E5A8C-#D8E6F0' "$maker/pictures/done.png"
rm "$maker/pictures/done.jpg"
sed -i 's/^PagePicture=pictures\\done\.jpg/PagePicture=pictures\\done.png/' "$maker/installer.ini"

# into FILE COMMAND...: COMMAND with its output in FILE, for a check of its exit code.
into() {
    local file=$1
    shift
    "$@" >"$file" 2>&1
}

echo "a PNG picture:"
check "stops the kit's build" not into "$scratch/png.out" "$KIT_ROOT/scripts/kit" "$maker/kit.ini" --linux
# said PATTERN FILE: the output in FILE says PATTERN, also where CMake wrapped its lines.
said() {
    tr -s '\n ' '  ' <"$2" | grep -q -- "$1"
}
check "  which names the picture and why" \
    said 'done.png in [^ ]*/maker/pictures stayed out of the kit: the wizard shows' "$scratch/png.out"
check "  and the page it is on" grep -q 'error: \[Page4\] PagePicture' "$scratch/png.out"

convert "$maker/pictures/done.png" "$maker/pictures/done.jpg"
rm "$maker/pictures/done.png"
sed -i 's/^PagePicture=pictures\\done\.png/PagePicture=pictures\\done.jpg/' "$maker/installer.ini"
systems=()
[ -n "$windows" ] || systems=(--linux)
echo "the JPEG instead:"
if ! "$KIT_ROOT/scripts/kit" "$maker/kit.ini" "${systems[@]}" >"$scratch/kit.out" 2>&1; then
    cat "$scratch/kit.out" >&2
    echo "FAIL  scripts/kit builds the kit" >&2
    exit 1
fi
echo "ok    scripts/kit builds the kit"
sed 's/^/      /' "$scratch/kit.out"

# --- Linux --------------------------------------------------------------------------------------
echo "Linux kit:"
deb=$linux_build/${name}_${version}_amd64.deb
archive=$linux_build/$name-$version-linux-x64.tar.gz
check "the package ${deb##*/} and the archive ${archive##*/}" test -f "$deb" -a -f "$archive"
field() { dpkg-deb -f "$deb" "$1"; }
check "  the package names the kit, its version and publisher" \
    test "$(field Package) $(field Version) $(field Maintainer)" = \
    "$name $version $publisher <service@fjordlys.invalid>"
root=$scratch/deb
dpkg-deb -x "$deb" "$root"
check "  the kit in /usr/lib/$name, started by /usr/bin/$name" \
    test -x "$root/usr/lib/$name/installer" -a -x "$root/usr/lib/$name/Tindra" -a -x "$root/usr/bin/$name"
desktop=$root/usr/share/applications/$name.desktop
check "  its menu entry names the product and the kit's icon" \
    grep -qx "Name=$product" "$desktop"
check "    and the kit's icon" grep -qx "Icon=$name" "$desktop"
# magenta PICTURE SIZE: the picture, SIZE pixels square, is the kit's icon: the disc left of its
# bar is magenta (the kit's own icon is green there), give or take what scaling blends in.
magenta() {
    local rgb
    [ "$(identify -format '%w %h' "$1")" = "$2 $2" ] || { echo "$1: not $2 pixels square" >&2; return 1; }
    rgb=$(convert "$1" -crop "1x1+$(($2 / 5))+$(($2 / 2))" -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
    read -r red green blue <<<"$rgb"
    [ "$red" -gt 150 ] && [ "$green" -lt 90 ] && [ "$blue" -gt 80 ] || { echo "$1: $rgb" >&2; return 1; }
}
icon_sizes() {
    local size
    for size in 16 22 24 32 48 64 128 256; do
        magenta "$root/usr/share/icons/hicolor/${size}x$size/apps/$name.png" "$size" || return 1
    done
}
check "  the icon in every size of the desktop's theme, the kit's own" icon_sizes
rule=$root/usr/lib/udev/rules.d/70-$name-usb-bridge.rules
bridge_rule() {
    grep -q "ATTRS{idVendor}==\"$1\", ATTRS{idProduct}==\"$2\"" "$rule"
}
check "  the udev rule gives both bridges to the user" bridge_rule 0403 6015
check "    (the second)" bridge_rule 10c4 ea60
check "  the page script with its Norwegian letters, and its pictures" \
    grep -q "PageTitle=Fjordlys Måler – Ferdig" "$root/usr/lib/$name/installer.ini"
check "    the JPEG among them" test -f "$root/usr/lib/$name/pictures/done.jpg"
mkdir "$scratch/archive"
tar -xzf "$archive" -C "$scratch/archive"
check "  the archive holds the kit's folder $name with its README.txt" \
    test -x "$scratch/archive/$name/installer" -a -f "$scratch/archive/$name/README.txt"

# --- Windows ------------------------------------------------------------------------------------
if [ -n "$windows" ]; then
    echo "Windows kit:"
    zip=$windows_build/$name-$version-windows-x64-unsigned.zip
    check "the zip ${zip##*/}" test -f "$zip"
    mkdir "$scratch/unpacked"
    (cd "$scratch/unpacked" && cmake -E tar xf "$zip")
    kit=$scratch/unpacked/$name
    check "  its folder $name" test -f "$kit/installer.exe"
    check "  its README.txt names the product and version" \
        grep -q "^$product $version" "$scratch/unpacked/README.txt"
    kit_wine_prefix
    version_info() {
        "$KIT_WINE" "$win32/win32_version_info.exe" "$("$KIT_WINE" winepath -w "$1" 2>/dev/null | tr -d '\r')" \
            2>/dev/null | tr -d '\r'
    }
    resources() {
        local out
        out=$(version_info "$1")
        grep -qx "ProductName=$product" <<<"$out" && grep -qx "CompanyName=$publisher" <<<"$out" &&
            grep -qx "FileVersion=$version" <<<"$out" && grep -qx "ProductVersion=$version" <<<"$out" &&
            test "$(sed -n 's/^icon=//p' <<<"$out" | sort -n | paste -sd,)" = \
                "16 bmp,20 bmp,24 bmp,32 bmp,40 bmp,48 bmp,64 bmp,256 png" ||
            { echo "$out" >&2; return 1; }
    }
    for program in installer.exe Tindra.exe drv/usb-driver-setup.exe; do
        check "  $program: product, publisher, version $version and the icon in every size" \
            resources "$kit/$program"
    done
    ico_sizes() {
        local ico=$windows_build/kit-icon/kit.ico frame size
        for frame in $(seq 0 7); do
            size=$(identify -format '%w' "$ico[$frame]")
            convert "$ico[$frame]" "PNG32:$scratch/frame.png"
            magenta "$scratch/frame.png" "$size" || return 1
        done
    }
    check "  the programs' icon is the kit's own in every size" ico_sizes
fi

# --- Demos --------------------------------------------------------------------------------------
echo "demo of the kit on Linux:"
check "reaches Page4 with the flash right" \
    into "$scratch/demo.out" "$KIT_ROOT/scripts/demo" --kit "$maker/kit.ini"
sed 's/^/      /' "$scratch/demo.out"

# --- A signed zip stays signed, and the demo under Wine ------------------------------------------
if [ -n "$windows" ]; then
    echo "signing:"
    (
        cd "$scratch"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 2 \
            -subj "/CN=Throw-away kit maker" -addext "extendedKeyUsage=codeSigning"
        openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 \
            -passout pass:fjordlys-test
        umask 077
        echo fjordlys-test >password
    ) >"$scratch/openssl.log" 2>&1 || { cat "$scratch/openssl.log" >&2; exit 1; }
    signed=$windows_build/$name-$version-windows-x64.zip
    check "scripts/kit with a certificate makes ${signed##*/}" into "$scratch/signed.out" \
        env TINDRA_SIGNING_CERTIFICATE="$scratch/signer.p12" TINDRA_SIGNING_PASSWORD_FILE="$scratch/password" \
        "$KIT_ROOT/scripts/kit" "$maker/kit.ini" --windows
    mkdir "$scratch/signed"
    (cd "$scratch/signed" && cmake -E tar xf "$signed")
    check "  whose programs carry a signature" into "$scratch/signature.out" \
        osslsigncode extract-signature -in "$scratch/signed/$name/installer.exe" -out "$scratch/signature"
    sha256sum "$signed" >"$scratch/signed.sha256"
    check "an unsigned build of the same kit" \
        into "$scratch/unsigned.out" "$KIT_ROOT/scripts/kit" "$maker/kit.ini" --windows
    check "  leaves the signed zip as it was" sha256sum --quiet -c "$scratch/signed.sha256"

    echo "demo of the kit under Wine:"
    check "reaches Page4 with the flash right" \
        into "$scratch/demo-windows.out" "$KIT_ROOT/scripts/demo" --kit "$maker/kit.ini" --windows
    sed 's/^/      /' "$scratch/demo-windows.out"
    check "  and leaves the signed zip as it was" sha256sum --quiet -c "$scratch/signed.sha256"
fi
exit "$fail"
