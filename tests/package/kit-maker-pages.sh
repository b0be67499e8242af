#!/usr/bin/env bash
# A kit maker's description (name, product, publisher, version, two bridges, page script and
# pictures) is what the package installs: a tree of the kit is configured with it (no program is
# built) and what installs without a program built (the pages; the launcher, menu entry, icons,
# udev rule, helper and documents) installed into a scratch root, where every file bears the
# kit's name and the helper writes the packaged rule. A page script that is not there stops the
# configure. The tree's build of the kit folder's pages runs the page check with CLI: it stops on
# an error (a PNG picture, left out of the kit) and says why; warnings (a key the wizard never
# reads, a picture of another size) are printed and the pages made.
#   kit-maker-pages.sh SOURCE WORK CLI
set -euo pipefail
source=$1
work=$2
cli=$3
rm -rf "$work"
mkdir -p "$work/pictures"
source "$(dirname "$0")/checks.sh"

# A script under a name of its own with the pictures it names; more in the formats and letter
# cases the wizard shows, beside a file that is no picture.
sed 's/^Line1=.*/Line1=Welcome to the Example Devices update./' "$source/kit/installer.ini" \
    >"$work/example-pages.ini"
cp "$source"/kit/pictures/*.jpg "$work/pictures/"
for picture in Logo.JPG photo.tiff small.ico; do
    cp "$source/kit/pictures/welcome.jpg" "$work/pictures/$picture"
done
echo "picture notes" >"$work/pictures/notes.txt"

# The description, with a product name beyond ASCII and with a quote, which the helper's rule,
# the menu entry and the manual page must carry as they are, and the bridges as a maker may
# write them (capitals, a comma).
name=example-updater
product="Sjöberg's Firmware Update"
version=2.4.1~rc1
maintainer="Sjöberg Devices <support@example.com>"
cat >"$work/example-kit.ini" <<EOF
name = $name
product = $product
publisher = Sjöberg Devices
contact = support@example.com
version = $version
summary = firmware update kit for Sjöberg sensors
firmware = $source/flasher/app/firmware.hex
pages = example-pages.ini
pictures = pictures
icon = $source/installer/resources/icon
bridges = 10C4:EA60, 0403:6015
EOF

configure() {
    rm -rf "$work/tree"
    cmake -S "$source" -B "$work/tree" -G Ninja -DKIT_BUILD_TESTS=OFF "$@" >"$work/configure.log" 2>&1
}
if ! configure -DTINDRA_KIT_DESCRIPTION="$work/example-kit.ini" -DTINDRA_PAGE_CHECK_CLI="$cli"; then
    cat "$work/configure.log" >&2
    exit 1
fi
install_component() {
    DESTDIR=$work/root cmake --install "$work/tree" --component "$1" --prefix /usr >/dev/null
}
install_component pages

kit=$work/root/usr/lib/$name
pictures="./usr/lib/$name/pictures/Logo.JPG
./usr/lib/$name/pictures/done.jpg
./usr/lib/$name/pictures/error.jpg
./usr/lib/$name/pictures/photo.tiff
./usr/lib/$name/pictures/small.ico
./usr/lib/$name/pictures/update.jpg
./usr/lib/$name/pictures/usb.jpg
./usr/lib/$name/pictures/welcome.jpg"
check "pages installed: the script and the pictures, nothing else" test \
    "$(cd "$work/root" && find . -type f | LC_ALL=C sort)" = "./usr/lib/$name/installer.ini
$pictures"
check "script installed as installer.ini" cmp -s "$work/example-pages.ini" "$kit/installer.ini"

# The package's fields, as CPack is given them.
cpack_field() {
    grep -qxF "set($1 \"$2\")" "$work/tree/CPackConfig.cmake" ||
        { grep "set($1 " "$work/tree/CPackConfig.cmake" >&2; return 1; }
}
name_and_version() {
    cpack_field CPACK_PACKAGE_NAME "$name" && cpack_field CPACK_PACKAGE_VERSION "$version"
}
check "package bears the kit's name and version" name_and_version
check "package names the kit maker as maintainer" cpack_field CPACK_PACKAGE_CONTACT "$maintainer"
check "  and as vendor" cpack_field CPACK_PACKAGE_VENDOR "Sjöberg Devices"
check "package's summary is the kit's" \
    cpack_field CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update kit for Sjöberg sensors"
# The lines of the long description as the control file gets them.
description=$(sed -n '/^set(CPACK_PACKAGE_DESCRIPTION "/,/")$/p' "$work/tree/CPackConfig.cmake" |
    sed -e 's/^set(CPACK_PACKAGE_DESCRIPTION "//' -e 's/")$//')
check "package's description begins with the product" grep -qF "$product: a page wizard" \
    <<<"$(head -n 1 <<<"$description")"
check "  its lines 72 columns wide at most" test -z "$(awk 'length > 72' <<<"$description")"
check "  no word lost in the wrapping" not grep -qE '  | $|^ ' <<<"$description"
declares_cli() {
    cpack_field CPACK_DEBIAN_PACKAGE_PROVIDES tindra-cli &&
        cpack_field CPACK_DEBIAN_PACKAGE_CONFLICTS tindra-cli
}
check "package declares the tindra-cli every kit's package carries" declares_cli
postinst=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "\(.*\)")$/\1/p' "$work/tree/CPackConfig.cmake")
check "configure step applies the kit's helper" \
    grep -qx "    /usr/lib/$name/usb-bridge-access.sh --package-installed" "$postinst"

# What installs beside the programs bears the kit's name.
install_component system
sizes="16 22 24 32 48 64 128 256"
expected_files="./usr/bin/$name
./usr/lib/$name/installer.ini
./usr/lib/$name/usb-bridge-access.sh
./usr/lib/udev/rules.d/70-$name-usb-bridge.rules
./usr/share/applications/$name.desktop
./usr/share/doc/$name/changelog.gz
./usr/share/doc/$name/copyright
./usr/share/man/man1/$name.1.gz"
for size in $sizes; do
    expected_files+=$'\n'"./usr/share/icons/hicolor/${size}x$size/apps/$name.png"
done
check "the kit's files installed under its name" test \
    "$(cd "$work/root" && find . -type f ! -path "./usr/lib/$name/pictures/*" | LC_ALL=C sort)" = \
    "$(LC_ALL=C sort <<<"$expected_files")"
icon_sizes() {
    local size icon
    for size in $sizes; do
        icon=$work/root/usr/share/icons/hicolor/${size}x$size/apps/$name.png
        [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x$size" ] ||
            { echo "$icon is not a PNG of ${size}x$size" >&2; return 1; }
    done
}
check "  an icon of every size, each a PNG of its size" icon_sizes

rule=$work/root/usr/lib/udev/rules.d/70-$name-usb-bridge.rules
rule_lines() {
    local bridge
    for bridge in 10c4:ea60 0403:6015; do
        grep -qxF "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"${bridge%:*}\", ATTRS{idProduct}==\"${bridge#*:}\", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"" \
            "$rule" || { echo "no rule line for $bridge" >&2; return 1; }
    done
    [ "$(grep -vc '^#' "$rule")" -eq 2 ]
}
check "  the udev rule: a line for either bridge, none other" rule_lines
check "  its comment names the product" test "$(head -n 1 "$rule")" = \
    "# USB serial bridges of $product: usable by the logged-in user, not modems."
# The helper writes the packaged rule byte for byte; udevadm is a stand-in, udev is not touched.
mkdir -p "$work/standins"
printf '#!/bin/sh\n' >"$work/standins/udevadm"
chmod 755 "$work/standins/udevadm"
PATH=$work/standins:$PATH TINDRA_SYSTEM_ROOT=$work/helper-root \
    sh "$kit/usb-bridge-access.sh" >/dev/null
check "  the helper writes the packaged rule, under the kit's name" \
    cmp -s "$work/helper-root/etc/udev/rules.d/70-$name-usb-bridge.rules" "$rule"

desktop=$work/root/usr/share/applications/$name.desktop
check "  the menu entry names the product" grep -qxF "Name=$product" "$desktop"
entry_is_the_kits() {
    grep -qx "Exec=$name" "$desktop" && grep -qx "Icon=$name" "$desktop" &&
        grep -qx "StartupWMClass=$name" "$desktop"
}
check "  and starts the launcher, with the kit's icon and windows" entry_is_the_kits
if command -v desktop-file-validate >/dev/null; then
    check "  the menu entry is valid" desktop-file-validate "$desktop"
fi

manual=$(gzip -dc "$work/root/usr/share/man/man1/$name.1.gz")
check "  the launcher's manual page renders without a warning" \
    test -z "$(groff -man -Tutf8 -ww -z <<<"$manual" 2>&1)"
# Filled and wrapped: compared with its blanks and line ends made single blanks.
check "  and names the kit and the product" \
    grep -qF "$name - start the firmware update wizard of $product" \
    <<<"$(groff -man -Tutf8 -P-cbou <<<"$manual" 2>/dev/null | tr -s ' \n' ' ')"
changelog=$(gzip -dc "$work/root/usr/share/doc/$name/changelog.gz")
check "  the changelog's entry is the kit's version" \
    test "$(head -n 1 <<<"$changelog")" = "$name ($version) unstable; urgency=medium"
check "  by the kit maker" grep -qF -- " -- $maintainer  " <<<"$changelog"
check "  the copyright names the kit" grep -qx "Upstream-Name: $name" \
    "$work/root/usr/share/doc/$name/copyright"

# The launcher looks for the kit under its name, copies it to the user's folder of that name and
# starts the wizard there (here a stand-in that says where it runs).
launch() {
    env -i HOME="$work/home" PATH=/usr/bin:/bin "$@" sh "$work/root/usr/bin/$name" 2>&1
}
check "  the launcher looks for /usr/lib/$name" \
    test "$(launch)" = "The kit is not installed in /usr/lib/$name."
mkdir -p "$work/fake-kit"
printf '#!/bin/sh\npwd\n' >"$work/fake-kit/installer"
chmod 755 "$work/fake-kit/installer"
check "  and runs the wizard from ~/.local/share/$name" \
    test "$(launch TINDRA_KIT_DIR="$work/fake-kit")" = "$work/home/.local/share/$name"

# The kit folder's pages, built and checked; the build's messages in $work/build.log, on one line.
kit=$work/tree/kit
build_pages() {
    cmake --build "$work/tree" --target kit_pages >"$work/build.log" 2>&1
}
said() {
    tr -s ' \n' ' ' <"$work/build.log" | grep -qF "$1" || { cat "$work/build.log" >&2; return 1; }
}
check "the kit folder's pages build" build_pages
check "  with the pictures the wizard shows, nothing else" test \
    "$(cd "$kit" && find pictures -type f | LC_ALL=C sort)" = "${pictures//.\/usr\/lib\/$name\//}"
check "  and no finding printed" not grep -q "warning:\|error:" "$work/build.log"
check "  and the kit's helper" cmp -s "$kit/usb-bridge-access.sh" \
    "$work/root/usr/lib/$name/usb-bridge-access.sh"

# Warnings only: a key the wizard never reads, a JPEG of another size than the picture area.
convert "$source/kit/pictures/done.jpg" -resize '800x600!' "$work/pictures/wide.jpg"
sed -i -e '/^\[Page2\]/,/^\[/ s/^PageTitle=/Pagetitel=/' \
    -e '/^\[Page4\]/,/^\[/ s/^PagePicture=.*/PagePicture=pictures\\wide.jpg/' \
    "$work/example-pages.ini"
check "a script with warnings only builds" build_pages
check "  its warnings printed: the key" \
    said "warning: [Page2] Pagetitel: the wizard never reads this key"
check "  and the picture's size" said "warning: [Page4] PagePicture \"pictures\\wide.jpg\" is 800 x 600 pixels, the picture area 642 x 229"
check "  the JPEG in the kit" test -f "$kit/pictures/wide.jpg"

# A PNG the script names: left out of the kit, so the build stops and says why.
convert "$source/kit/pictures/update.jpg" "$work/pictures/logo.png"
sed -i '/^\[Page3\]/,/^\[/ s/^PagePicture=.*/PagePicture=pictures\\logo.png/' \
    "$work/example-pages.ini"
check "a script naming a PNG picture stops the build" not build_pages
check "  with the finding" said "error: [Page3] PagePicture \"pictures\\logo.png\": no such file"
check "  and why: the wizard shows no PNG" said "logo.png in $work/pictures stayed out of the kit: the wizard shows .bmp, .ico, .jpg, .jpeg, .tif and .tiff pictures only"

if configure -DTINDRA_PAGE_SCRIPT="$work/missing.ini"; then
    check "configure refuses a page script that is not there" false
else
    # CMake wraps the message, the path may stand on a line of its own.
    check "configure refuses a page script that is not there" \
        test "$(tr -s ' \n' ' ' <"$work/configure.log" | grep -cF "no page script at $work/missing.ini")" -eq 1
fi

[ "$fail" -ne 0 ] || rm -rf "$work"
exit "$fail"
