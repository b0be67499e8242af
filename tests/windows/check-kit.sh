#!/usr/bin/env bash
# Checks the Windows kit as an end user gets it: the zip unpacked into a fresh folder, its
# installer.exe under Wine on a virtual X server of its own, continue clicked on each page, the
# simulated device plugged in as the USB bridge while page 2 looks for it.
#   tests/windows/check-kit.sh WINDOWS_BUILD WIN32_BUILD NATIVE_BUILD
# WINDOWS_BUILD holds the zips (build/windows), WIN32_BUILD the Win32 test tools (build/win32),
# NATIVE_BUILD the simulated device and the flash checker (devicesim/devicesim, tools/flashcheck).
# Checked: the programs are window programs (the command line a console one) that import only
# system DLLs; the command line's page check finds nothing in the kit's script and pictures every
# page; a whole update ends on "Page4" with "OK" and the image in the device's flash, the
# driver installer ran in its own folder, and no window showed but the pages and the flasher's;
# a silent device ends on the error page with "I can't find the bootloader"; no device ends on
# the no-port page after "Timeout_in_s"; a flasher that claims "OK" without writing is caught.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/wine.sh"
source "$here/../package/checks.sh"

windows=$(realpath "$1")
win32=$(realpath "$2")
native=$(realpath "$3")
kit_zip=$(ls "$windows"/tindra-kit-*-windows-x64.zip)
cli_zip=$(ls "$windows"/tindra-cli-*-windows-x64.zip)
devicesim=$native/devicesim/devicesim
flashcheck=$native/tools/flashcheck
serialcomm=$win32/win32_serialcomm.exe
broken_flasher=$win32/win32_broken_flasher.exe
boot_start=0xF800

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-windows-kit.XXXXXX")
cleanup() {
    [ -z "${KIT_WINESERVER-}" ] || "$KIT_WINESERVER" -k 2>/dev/null || true
    KIT_BACKGROUND+=("${xvfb[@]}")
    kit_stop_background
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

kit_wine_kit_prefix
# The display outlives the runs; each run stops what it started itself.
kit_xvfb "$scratch"
xvfb=("${KIT_BACKGROUND[@]}")
KIT_BACKGROUND=()

# unpack ZIP FOLDER: the zip's contents into FOLDER, as a user unpacks it.
unpack() {
    mkdir -p "$2"
    (cd "$2" && cmake -E tar xf "$1")
}
unpack "$kit_zip" "$scratch/unpacked"
unpack "$cli_zip" "$scratch/cli"
kit=$scratch/unpacked/tindra-kit

# Window programs without a console, linked so that they need nothing beside them.
system32=$KIT_WINE_PREFIX/drive_c/windows/system32
pe_is() {
    local file=$1 subsystem=$2 dump dll
    dump=$(x86_64-w64-mingw32-objdump -p "$file") || return 1
    grep -qE "^Subsystem[[:space:]]+[0-9a-f]+[[:space:]]+\($subsystem\)" <<<"$dump" || {
        echo "$file: $(grep '^Subsystem' <<<"$dump")" >&2
        return 1
    }
    while IFS= read -r dll; do
        # API set names (api-ms-win-...) are resolved by the loader itself.
        [[ "${dll,,}" =~ ^api-ms-win- ]] && continue
        if [ ! -e "$system32/${dll,,}" ] || [[ "${dll,,}" =~ ^(lib|qt) ]]; then
            echo "$file imports $dll, which is no system DLL" >&2
            return 1
        fi
    done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
}
check "installer.exe is a window program importing system DLLs only" pe_is "$kit/installer.exe" "Windows GUI"
check "Tindra.exe is a window program importing system DLLs only" pe_is "$kit/Tindra.exe" "Windows GUI"
check "the driver installer stand-in is a window program" pe_is "$kit/drv/usb-driver-setup.exe" "Windows GUI"
check "tindra-cli.exe is a console program importing system DLLs only" \
    pe_is "$scratch/cli/tindra-cli.exe" "Windows CUI"
# The manifests: common controls 6 for the wizard, both run with the rights of who starts them.
check "installer.exe carries its manifest" \
    grep -aq 'Microsoft.Windows.Common-Controls' "$kit/installer.exe"
check "Tindra.exe carries its manifest" grep -aq 'level="asInvoker"' "$kit/Tindra.exe"

# run_kit NAME KIT DEVICE: the kit folder KIT's wizard under Wine, followed page by page. DEVICE
# is plugged in while page 2 looks for it: "app" (application running, paced at the real line
# rates), "silent" (never answers) or "none". Leaves the run's files in $scratch/NAME.
run_kit() {
    run=$scratch/$1
    run_device=$3
    mkdir -p "$run"
    rm -f "$2/status.dat" "$2/drv/usb-driver-setup.txt"
    echo "$1:"
    kit_wine_kit_run "$run" "$2" plug_on_page2
    last_page=$KIT_WIZARD_LAST
    kit_stop_background
}

plug_on_page2() {
    case "$2" in
        Page2) page2_shown_ms=$(($(date +%s%N) / 1000000)) ;;
        NoUSBDriver) port_wait_ms=$(($(date +%s%N) / 1000000 - page2_shown_ms)) ;;
    esac
    if [ "$2" = Page2 ] && [ "$run_device" != none ]; then
        local mode=(--mode app)
        [ "$run_device" = silent ] && mode=(--mode silent)
        kit_wine_plug_bridge "$run" "$serialcomm" "$devicesim" "${mode[@]}" \
            --boot-start "$boot_start" --flash-out "$run/flash.hex"
    fi
}

status_of() {
    tr -d '\r' <"$1/status.dat" 2>/dev/null || echo "(no status.dat)"
}

# Every window that showed is one of the pages or the flasher's ("Progress"): a console window
# or a message box would be one more.
only_known_windows() {
    local titles unknown
    titles=$(sed -n 's/^[ \t]*[Pp][Aa][Gg][Ee][Tt][Ii][Tt][Ll][Ee][ \t]*=[ \t]*//p' \
        "$kit/installer.ini" | tr -d '\r')
    unknown=$(sort -u "$run/windows" | grep -vxF -e Progress -e "$titles" || true)
    [ -z "$unknown" ] || { echo "other windows: $unknown" >&2; return 1; }
}

windows_path() {
    "$KIT_WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'
}

driver_ran_in_its_folder() {
    local record=$kit/drv/usb-driver-setup.txt folder
    folder=$(sed -n 's/^folder=//p' "$record" 2>/dev/null | tr -d '\r')
    [ -n "$folder" ] && [ "${folder,,}" = "$(windows_path "$kit/drv" | tr '[:upper:]' '[:lower:]')" ]
}

# The command line's page check on the Windows kit's own script, as a kit maker runs it on
# Windows: nothing to report, and a picture of every page.
pages_check() {
    local out
    out=$(cd "$kit" && "$KIT_WINE" "$scratch/cli/tindra-cli.exe" pages --script installer.ini \
        --out "$(windows_path "$scratch")\\pages" 2>>"$scratch/pages.err") || return 1
    [ -z "$(tr -d '\r' <<<"$out")" ] && [ "$(find "$scratch/pages" -name '*.png' | wc -l)" -eq 15 ]
}
check "tindra-cli.exe pages finds nothing in the kit's script and pictures its 15 pages" pages_check

# The command line's update record on Windows: one update of a device on COM33 into an SQLite
# file, which the Linux command line then reads.
cli_record_check() {
    local work=$scratch/cli-record rows
    mkdir -p "$work/ports"
    kit_wine_kit_prefix
    kit_start_device "$devicesim" "$KIT_WINE_KIT_PORT" "$work" --port-dir "$work/ports" \
        --mode app --no-pacing --erase-ms 0 --write-ms 0 --boot-start "$boot_start" \
        --flash-out "$work/flash.hex" || return 1
    ln -sfn "$KIT_SIM_TERMINAL" "$KIT_WINE_PREFIX/ports/${KIT_WINE_KIT_PORT,,}"
    "$KIT_WINE" "$scratch/cli/tindra-cli.exe" flash --port "$KIT_WINE_KIT_PORT" --quiet \
        --record "$(windows_path "$work")\\records.db" --station wine-station \
        >"$work/flash.out" 2>"$work/flash.err" || { kit_stop_background; return 1; }
    kit_stop_background
    "$flashcheck" "$work/flash.hex" "$boot_start" || return 1
    rows=$(TINDRA_RECORD="$work/records.db" "$native/cli/tindra-cli" records --json) || return 1
    [ "$(grep -c '"id"' <<<"$rows")" -eq 1 ] && grep -q '"station": "wine-station"' <<<"$rows" &&
        grep -q '"result": "OK"' <<<"$rows" && grep -q '"port": "COM33"' <<<"$rows" &&
        grep -q '"boot_block_start": 63488' <<<"$rows"
}
check "tindra-cli.exe flash --record keeps the update in an SQLite file" cli_record_check

run_kit update "$kit" app
check "the update ends on Page4" test "$last_page" = Page4
check "the flasher wrote OK" test "$(status_of "$kit")" = OK
check "the device holds the firmware" "$flashcheck" "$run/flash.hex" "$boot_start"
check "the driver installer ran in its own folder" driver_ran_in_its_folder
check "no window showed but the pages and the flasher's" only_known_windows

run_kit silent "$kit" silent
check "a silent device ends on SoftwareLoader_not_ok" test "$last_page" = SoftwareLoader_not_ok
check "the flasher wrote I can't find the bootloader" \
    test "$(status_of "$kit")" = "I can't find the bootloader"

# No device: the page script's wait shortened, so that the check need not wait half a minute. Its
# first pages show the other picture formats the wizard reads; one it could not read would
# bring up a message box.
nodevice=$scratch/nodevice-kit
cp -a "$kit" "$nodevice"
sed -i 's/^Timeout_in_s=.*/Timeout_in_s=3/' "$nodevice/installer.ini"
# picture_page SECTION FILE [convert options...]: SECTION shows pictures/FILE, the kit's USB
# picture in FILE's format.
picture_page() {
    local section=$1 file=$2
    shift 2
    convert "$kit/pictures/usb.jpg" "$@" "$nodevice/pictures/$file"
    sed -i "/^\[$section\]/,/^\[/ s/^PagePicture=.*/PagePicture=pictures\\\\$file/" \
        "$nodevice/installer.ini"
}
picture_page PageWelcome_noDriver welcome.tif
picture_page Page1a usb.bmp
picture_page Page1b usb.ico -resize 256x256
run_kit nodevice "$nodevice" none
check "no device ends on NoUSBDriver" test "$last_page" = NoUSBDriver
check "TIFF, BMP and ICO pictures shown without a message" only_known_windows
check "after the page script's 3 s wait (${port_wait_ms-?} ms)" \
    test "${port_wait_ms-0}" -ge 2500 -a "${port_wait_ms-0}" -lt 8000

# A flasher broken on purpose: it writes "OK" and touches nothing. The wizard cannot tell, so
# only the device's flash may show it.
cp -a "$kit" "$scratch/broken-kit"
cp "$broken_flasher" "$scratch/broken-kit/Tindra.exe"
run_kit broken "$scratch/broken-kit" app
check "a flasher that only claims OK reaches Page4" test "$last_page" = Page4
check "and fails the flash check" not "$flashcheck" "$run/flash.hex" "$boot_start"

if [ "$fail" -ne 0 ]; then
    for log in "$scratch"/*/wine.log "$scratch"/*/sim.err; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
fi
exit "$fail"
