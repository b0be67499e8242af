#!/usr/bin/env bash
# A kit maker's page script, pictures and maintainer, named at configure time, are what the
# package installs: a tree of the kit is configured with them (nothing is built) and its pages
# component installed into a scratch root. A page script that is not there stops the configure.
#   kit-maker-pages.sh SOURCE WORK
set -euo pipefail
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work/pictures"
source "$(dirname "$0")/checks.sh"

# A script under a name of its own; pictures in the formats and letter cases the wizard shows,
# beside a file that is no picture.
sed 's/^Line1=.*/Line1=Welcome to the Example Devices update./' "$source/kit/installer.ini" \
    >"$work/example-pages.ini"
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
    -DTINDRA_PAGE_PICTURES="$work/pictures" "-DTINDRA_PACKAGE_MAINTAINER=$maintainer"; then
    cat "$work/configure.log" >&2
    exit 1
fi
cmake --install "$work/tree" --component pages --prefix "$work/root" >/dev/null

kit=$work/root/lib/tindra-kit
check "pages installed: the script and the pictures, nothing else" test \
    "$(cd "$work/root" && find . -type f | LC_ALL=C sort)" = "./lib/tindra-kit/installer.ini
./lib/tindra-kit/pictures/Logo.JPG
./lib/tindra-kit/pictures/photo.tiff
./lib/tindra-kit/pictures/small.ico"
check "script installed as installer.ini" cmp -s "$work/example-pages.ini" "$kit/installer.ini"
check "package names the kit maker as maintainer" \
    grep -qF "set(CPACK_PACKAGE_CONTACT \"$maintainer\")" "$work/tree/CPackConfig.cmake"
check "changelog names the kit maker" \
    sh -c 'gzip -dc "$1" | grep -qF -- " -- $2  "' sh "$work/tree/kit-build/changelog.gz" "$maintainer"

if configure -DTINDRA_PAGE_SCRIPT="$work/missing.ini"; then
    check "configure refuses a page script that is not there" false
else
    # CMake wraps the message, the path may stand on a line of its own.
    check "configure refuses a page script that is not there" \
        test "$(tr -s ' \n' ' ' <"$work/configure.log" | grep -cF "no page script at $work/missing.ini")" -eq 1
fi

[ "$fail" -ne 0 ] || rm -rf "$work"
exit "$fail"
