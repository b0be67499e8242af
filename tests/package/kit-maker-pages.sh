#!/usr/bin/env bash
# A kit maker's page script, pictures and maintainer, named at configure time, are what the
# package installs: a tree of the kit is configured with them (no program is built) and its pages
# component installed into a scratch root. A page script that is not there stops the configure.
# The tree's build of the kit folder's pages runs the page check with CLI: it stops on an error
# (a PNG picture, left out of the kit) and says why; warnings (a key the wizard never reads, a
# picture of another size) are printed and the pages made.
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
for name in Logo.JPG photo.tiff small.ico; do
    cp "$source/kit/pictures/welcome.jpg" "$work/pictures/$name"
done
echo "picture notes" >"$work/pictures/notes.txt"

maintainer="Example Devices <support@example.com>"
configure() {
    rm -rf "$work/tree"
    cmake -S "$source" -B "$work/tree" -G Ninja -DKIT_BUILD_TESTS=OFF "$@" >"$work/configure.log" 2>&1
}
if ! configure -DTINDRA_PAGE_SCRIPT="$work/example-pages.ini" \
    -DTINDRA_PAGE_PICTURES="$work/pictures" "-DTINDRA_PACKAGE_MAINTAINER=$maintainer" \
    -DTINDRA_PAGE_CHECK_CLI="$cli"; then
    cat "$work/configure.log" >&2
    exit 1
fi
cmake --install "$work/tree" --component pages --prefix "$work/root" >/dev/null

kit=$work/root/lib/tindra-kit
pictures="./lib/tindra-kit/pictures/Logo.JPG
./lib/tindra-kit/pictures/done.jpg
./lib/tindra-kit/pictures/error.jpg
./lib/tindra-kit/pictures/photo.tiff
./lib/tindra-kit/pictures/small.ico
./lib/tindra-kit/pictures/update.jpg
./lib/tindra-kit/pictures/usb.jpg
./lib/tindra-kit/pictures/welcome.jpg"
check "pages installed: the script and the pictures, nothing else" test \
    "$(cd "$work/root" && find . -type f | LC_ALL=C sort)" = "./lib/tindra-kit/installer.ini
$pictures"
check "script installed as installer.ini" cmp -s "$work/example-pages.ini" "$kit/installer.ini"
check "package names the kit maker as maintainer" \
    grep -qF "set(CPACK_PACKAGE_CONTACT \"$maintainer\")" "$work/tree/CPackConfig.cmake"
check "changelog names the kit maker" \
    sh -c 'gzip -dc "$1" | grep -qF -- " -- $2  "' sh "$work/tree/kit-build/changelog.gz" "$maintainer"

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
    "$(cd "$kit" && find pictures -type f | LC_ALL=C sort)" = "${pictures//.\/lib\/tindra-kit\//}"
check "  and no finding printed" not grep -q "warning:\|error:" "$work/build.log"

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
