#!/usr/bin/env bash
# Checks the Windows kit's programs as files and its flasher against a failing device, under
# Wine, from the kit zip unpacked into a fresh folder:
# - each program carries a version resource with the kit's version and its own file name,
#   and the kit's icon, as the system's own calls read them (GetFileVersionInfoW,
#   ExtractIconExW), with every size Windows picks from at 100 to 200 %, the 256 pixel image
#   PNG-compressed; the built .ico's 256 pixel image is drawn at that size, not scaled up;
# - Tindra.exe against a device that stops taking bytes while a write command is due ends with
#   "Error during writing" within the write bound plus a second, the device having received
#   nothing of that command; its window answers the system throughout (a probe asks it every
#   100 ms with SendMessageTimeout and IsHungAppWindow); under the wizard the error page follows;
# - Tindra.exe against a port that vanishes in each phase ends with that phase's text.
#   tests/windows/check-kit-faults.sh WINDOWS_BUILD WIN32_BUILD NATIVE_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib/wine.sh"
source "$here/../package/checks.sh"

windows=$(realpath "$1")
win32=$(realpath "$2")
native=$(realpath "$3")
kit_windows_zips "$windows"
kit_zip=$KIT_WINDOWS_KIT_ZIP
cli_zip=$KIT_WINDOWS_CLI_ZIP
version=$(kit_description_value "$windows" version)
devicesim=$native/devicesim/devicesim
serialcomm=$win32/win32_serialcomm.exe
version_info=$win32/win32_version_info.exe
window_answers=$win32/win32_window_answers.exe
boot_start=0xF800
# The write bound at 57600 baud (the rate of the write commands): 2 s plus 1 ms a byte, for the
# longest write frame there can be (3589 bytes with every one escaped, and the frame's own).
write_bound_ms=$((2000 + 1 * (2 * 3589 + 5)))

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-windows-faults.XXXXXX")
cleanup() {
    [ -z "${KIT_WINESERVER-}" ] || "$KIT_WINESERVER" -k 2>/dev/null || true
    KIT_BACKGROUND+=("${xvfb[@]}")
    kit_stop_background
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

kit_wine_kit_prefix
kit_xvfb "$scratch"
xvfb=("${KIT_BACKGROUND[@]}")
KIT_BACKGROUND=()

mkdir -p "$scratch/unpacked" "$scratch/cli"
(cd "$scratch/unpacked" && cmake -E tar xf "$kit_zip")
(cd "$scratch/cli" && cmake -E tar xf "$cli_zip")
kit=$scratch/unpacked/$(kit_description_value "$windows" name)

windows_path() {
    "$KIT_WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'
}

# The version resource and the icon, as Explorer reads them.
versioned() {
    local program=$1 out
    out=$("$KIT_WINE" "$version_info" "$(windows_path "$program")" 2>&1 | tr -d '\r') ||
        { echo "$out" >&2; return 1; }
    grep -qx "FileVersion=$version" <<<"$out" && grep -qx "ProductVersion=$version" <<<"$out" &&
        grep -qx "OriginalFilename=$(basename "$program")" <<<"$out" &&
        grep -q '^CompanyName=.' <<<"$out" && grep -q '^icons=[1-9]' <<<"$out" ||
        { echo "$out" >&2; return 1; }
}
# The sizes of the icon, as the system reads the program's icon group; only the 256 pixel one is
# PNG-compressed.
icon_sizes="16 bmp,20 bmp,24 bmp,32 bmp,40 bmp,48 bmp,64 bmp,256 png"
icon_entries() {
    local out
    out=$("$KIT_WINE" "$version_info" "$(windows_path "$1")" 2>&1 | tr -d '\r') ||
        { echo "$out" >&2; return 1; }
    out=$(sed -n 's/^icon=//p' <<<"$out" | sort -n | paste -sd,)
    [ "$out" = "$icon_sizes" ] || { echo "icon sizes: $out" >&2; return 1; }
}
for program in "$kit/installer.exe" "$kit/Tindra.exe" "$kit/drv/usb-driver-setup.exe" \
    "$scratch/cli/tindra-cli.exe"; do
    check "$(basename "$program") carries version $version, its file name and the kit's icon" \
        versioned "$program"
    check "  the icon in every size, 256 PNG-compressed" icon_entries "$program"
done

# The built .ico: its directory lists every size, and its 256 pixel image has the edges of one
# drawn at that size. Across the disc's middle row and column the alpha steps from nothing to
# full within a pixel at each edge (a few partial pixels in all); an image scaled up from 48 or
# 64 pixels spreads each edge over several (20 and more, and 8 with no filter), and differs
# from the 48 pixel image scaled up.
ico=$windows/kit-icon/kit.ico
frame_of() {
    identify -format '%w %p\n' "$ico" | awk -v size="$1" '$1 == size { print $2; exit }'
}
partial_alpha() {
    convert "$ico[$(frame_of 256)]" -alpha extract -crop "$1" +repage -depth 8 gray:- |
        od -An -v -tu1 | tr -s ' ' '\n' | awk 'NF && $1 > 0 && $1 < 255' | wc -l
}
drawn_at_256() {
    local row column difference
    row=$(partial_alpha 256x1+0+128)
    column=$(partial_alpha 1x256+128+0)
    difference=$(compare -metric RMSE "$ico[$(frame_of 256)]" \
        \( "$ico[$(frame_of 48)]" -resize 256x256 \) null: 2>&1 | sed 's/.*(\(.*\))/\1/')
    echo "  partial alpha across the middle row $row, column $column; from 48 scaled up: $difference"
    [ "$row" -le 4 ] && [ "$column" -le 4 ] && awk -v d="$difference" 'BEGIN { exit !(d > 0.01) }'
}
check "the built icon lists 16, 20, 24, 32, 40, 48, 64 and 256 pixels" test \
    "$(identify -format '%w\n' "$ico" | sort -n | paste -sd' ')" = "16 20 24 32 40 48 64 256"
check "  its 256 pixel image is drawn at that size, not scaled up" drawn_at_256

# flash NAME [devicesim args...]: Tindra.exe COM33 in a copy of the kit against the device
# with these faults, as the wizard starts it; its files in $scratch/NAME. Sets $result. With
# WATCH_WINDOW set, the window probe asks the flasher's window from the moment it shows until it
# goes away (its line in $scratch/NAME/answers.out) and $answers_status is its exit code.
flash() {
    local name=$1 run=$scratch/$1
    shift
    mkdir -p "$run"
    cp -a "$kit" "$run/kit"
    kit_wine_kit_prefix
    kit_wine_plug_bridge "$run" "$serialcomm" "$devicesim" --no-pacing --erase-ms 0 \
        --write-ms 0 --boot-start "$boot_start" --transcript "$run/transcript" "$@"
    # The transcript's clock starts with the device, just before it wrote its ready line.
    device_started_ms=$(date -r "$run/sim.out" +%s%3N)
    local probe=""
    if [ -n "${WATCH_WINDOW-}" ]; then
        "$KIT_WINE" "$window_answers" Progress 60 >"$run/answers.out" 2>"$run/answers.err" &
        probe=$!
    fi
    (cd "$run/kit" && timeout 120 "$KIT_WINE" Tindra.exe "$KIT_WINE_KIT_PORT") \
        >>"$run/wine.log" 2>&1 || true
    if [ -n "$probe" ]; then
        answers_status=0
        wait "$probe" || answers_status=$?
    fi
    kit_stop_device
    "$KIT_WINESERVER" -k 2>/dev/null || true
    result=$(tr -d '\r' <"$run/kit/status.dat" 2>/dev/null || echo "(no status.dat)")
    echo "$name: $result"
}

stamp_of() {
    awk -v kind="$2" '$2 == "--" && $5 == kind { print $1; exit }' "$1"
}
# From the device's stop to the flasher's result file: the write's wait and the run's end.
stalled_within_bound() {
    local run=$1 stall written
    stall=$(stamp_of "$run/transcript" stall)
    [ -n "$stall" ] && [ -f "$run/kit/status.dat" ] || { echo "no stall or no result" >&2; return 1; }
    written=$(($(date -r "$run/kit/status.dat" +%s%3N) - device_started_ms - stall))
    echo "  the run ended $written ms after the device stopped taking bytes (bound $write_bound_ms ms)"
    [ "$written" -ge 2000 ] && [ "$written" -le $((write_bound_ms + 1000)) ]
}
nothing_after_stall() {
    ! awk '$2 == "--" && $5 == "stall" { seen = 1; next } seen && $2 == "rx" { found = 1 }
        END { exit !found }' "$1"
}

# The window answered every ask, and the asks ran from before the device stopped until the
# result was written: the write's whole wait.
answered_throughout() {
    local run=$1 line first last stall ended
    line=$(tr -d '\r' <"$run/answers.out")
    echo "  window probe: $line"
    if [ "$answers_status" -ne 0 ]; then
        tr -d '\r' <"$run/answers.err" | head -n 5 >&2
        return 1
    fi
    read -r first last < <(awk '{ print $(NF - 2), $NF }' <<<"$line")
    stall=$((device_started_ms + $(stamp_of "$run/transcript" stall)))
    ended=$(date -r "$run/kit/status.dat" +%s%3N)
    [ "$first" -le "$stall" ] && [ "$last" -ge $((ended - 500)) ]
}

WATCH_WINDOW=1 flash stall --write-fault 3:stall
check "a device that stops taking bytes: Tindra.exe writes Error during writing" \
    test "$result" = "Error during writing"
check "within the write bound plus a second" stalled_within_bound "$scratch/stall"
check "and the device received nothing of the stalled command" \
    nothing_after_stall "$scratch/stall/transcript"
check "its window answered the system throughout the write's wait" \
    answered_throughout "$scratch/stall"

# The vanish cases of the fault matrix: the port goes in each phase.
vanish_case() {
    local name=$1 expected=$2
    shift 2
    flash "$name" "$@"
    check "the port vanishing ($name) ends with $expected" test "$result" = "$expected"
}
vanish_case vanish-at-probe "I can't find the bootloader" --vanish-at probe
vanish_case vanish-at-reset "Kestrune reset error" --vanish-at reset
vanish_case vanish-at-sync "I can't find the bootloader" --vanish-at sync
vanish_case vanish-at-info "I can't find the bootloader" --vanish-at info
vanish_case vanish-mid-erase "Error during erasing" --erase-fault 31:vanish
vanish_case vanish-mid-write "Error during writing" --write-fault 3:vanish

# Under the wizard: the device stops taking bytes, the error page follows with the text.
plug_stalling_device() {
    if [ "$2" = Page2 ]; then
        kit_wine_plug_bridge "$run" "$serialcomm" "$devicesim" --mode app \
            --boot-start "$boot_start" --write-fault 3:stall
    fi
}
run=$scratch/wizard-stall
mkdir -p "$run"
cp -a "$kit" "$run/kit"
echo "wizard-stall:"
kit_wine_kit_run "$run" "$run/kit" plug_stalling_device
kit_stop_background
check "under the wizard the error page follows" test "$KIT_WIZARD_LAST" = SoftwareLoader_not_ok
check "with Error during writing in status.dat" \
    test "$(tr -d '\r' <"$run/kit/status.dat" 2>/dev/null)" = "Error during writing"

if [ "$fail" -ne 0 ]; then
    for log in "$scratch"/*/wine.log "$scratch"/*/sim.err "$scratch"/*/answers.err; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
fi
exit "$fail"
