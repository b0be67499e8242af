#!/usr/bin/env bash
# Checks the Windows kit as an end user gets it: the zip unpacked into a fresh folder, its
# installer.exe under Wine on a virtual X server of its own, continue clicked on each page, the
# simulated device plugged in as the USB bridge while page 2 looks for it.
#   tests/windows/check-kit.sh WINDOWS_BUILD WIN32_BUILD NATIVE_BUILD
# WINDOWS_BUILD holds the zips its last build made (build/windows), WIN32_BUILD the Win32 test
# tools (build/win32), NATIVE_BUILD the simulated device and the flash checker
# (devicesim/devicesim, tools/flashcheck).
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
kit_windows_zips "$windows"
kit_zip=$KIT_WINDOWS_KIT_ZIP
cli_zip=$KIT_WINDOWS_CLI_ZIP
devicesim=$native/devicesim/devicesim
flashcheck=$native/tools/flashcheck
serialcomm=$win32/win32_serialcomm.exe
broken_flasher=$win32/win32_broken_flasher.exe
boot_start=0xF800

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tindra-windows-kit.XXXXXX")
cleanup() {
    [ -z "${KIT_WINESERVER-}" ] || "$KIT_WINESERVER" -k 2>/dev/null || true
    chattr -i "$scratch/locked-kit" 2>/dev/null || true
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
    # Only files that are there: in a folder made immutable even removing a missing one fails.
    local old
    for old in "$2/status.dat" "$2/drv/usb-driver-setup.txt"; do
        [ ! -e "$old" ] || rm -f "$old"
    done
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
    titles=$(kit_script_text "$kit/installer.ini" |
        sed -n 's/^[ \t]*[Pp][Aa][Gg][Ee][Tt][Ii][Tt][Ll][Ee][ \t]*=[ \t]*//p' | tr -d '\r')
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

# Ctrl+C at the console of tindra-cli.exe flash, raised by win32_console_session on a console of
# its own: once while the device is being written (the update finishes, exit 0, the image in the
# flash), and once more after the parent has said it is finishing (the update is stopped, the
# device reported and recorded as interrupted, exit 9). The workers, started without a console,
# get neither.
cli_stop_check() {
    local presses=$1 want_rc=$2 work=$scratch/cli-stop-$1 rc=0 rows
    mkdir -p "$work/ports"
    kit_wine_kit_prefix
    kit_start_device "$devicesim" "$KIT_WINE_KIT_PORT" "$work" --port-dir "$work/ports" \
        --mode app --no-pacing --erase-ms 0 --write-ms 300 --boot-start "$boot_start" \
        --flash-out "$work/flash.hex" || return 1
    ln -sfn "$KIT_SIM_TERMINAL" "$KIT_WINE_PREFIX/ports/${KIT_WINE_KIT_PORT,,}"
    local events=("$KIT_WINE_KIT_PORT: writing" c)
    [ "$presses" -eq 1 ] || events+=("Ctrl+C again to stop them now" c)
    "$KIT_WINE" "$win32/win32_console_session.exe" "$(windows_path "$work")\\out.txt" \
        "${events[@]}" -- "$scratch/cli/tindra-cli.exe" flash --port "$KIT_WINE_KIT_PORT" \
        --record "$(windows_path "$work")\\records.db" >/dev/null 2>"$work/session.err" || rc=$?
    kit_stop_background
    "$KIT_WINESERVER" -k 2>/dev/null || true
    [ "$rc" -eq "$want_rc" ] || { echo "exit code $rc, not $want_rc" >&2; return 1; }
    grep -q "finishing 1 update; Ctrl+C again to stop them now" "$work/out.txt" || return 1
    rows=$(TINDRA_RECORD="$work/records.db" "$native/cli/tindra-cli" records --json) || return 1
    if [ "$presses" -eq 1 ]; then
        grep -q "$KIT_WINE_KIT_PORT: OK" "$work/out.txt" && grep -q '"state": "ended"' <<<"$rows" &&
            "$flashcheck" "$work/flash.hex" "$boot_start"
    else
        grep -q "$KIT_WINE_KIT_PORT: interrupted while writing" "$work/out.txt" &&
            grep -q '"state": "interrupted"' <<<"$rows" &&
            grep -q '"status": "interrupted"' <<<"$rows"
    fi
}
check "tindra-cli.exe flash: one Ctrl+C lets the update finish" cli_stop_check 1 0
check "tindra-cli.exe flash: a second Ctrl+C stops it, interrupted, exit 9" cli_stop_check 2 9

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

# Folders and texts in any language. The kit unpacked where a user's downloads go, in a folder
# whose name has letters no single ANSI code page holds, runs the usual course; the command line
# checks, previews and flashes with files there.
user_folder="$KIT_WINE_PREFIX/drive_c/users/Zoë"
unicode_folder="$user_folder/Downloads/Firmware Update (2) 日本"
rm -rf "$user_folder"
unpack "$kit_zip" "$unicode_folder"
run_kit unicode "$unicode_folder/tindra-kit" app
check "in \"$(windows_path "$unicode_folder")\": the update ends on Page4" test "$last_page" = Page4
check "  the flasher wrote OK" test "$(status_of "$unicode_folder/tindra-kit")" = OK
check "  the device holds the firmware" "$flashcheck" "$run/flash.hex" "$boot_start"

# A kit folder nobody may write (immutable: not even root creates a file in it): the flasher
# runs in the user's own folder, where the wizard finds its result, and the update still ends
# on Page4.
locked_kit=$scratch/locked-kit
cp -a "$kit" "$locked_kit"
rm -f "$locked_kit/status.dat"
user_status="$KIT_WINE_PREFIX/drive_c/users/$(id -un)/AppData/Local/tindra-kit/flasher/status.dat"
rm -f "$user_status"
if chattr +i "$locked_kit"; then
    run_kit locked "$locked_kit" app
    chattr -i "$locked_kit"
    check "kit folder nobody may write: the update ends on Page4" test "$last_page" = Page4
    check "  the flasher wrote OK into the user's own folder" \
        test "$(tr -d '\r' <"$user_status" 2>/dev/null)" = OK
    check "  and nothing into the kit folder" test ! -e "$locked_kit/status.dat"
    check "  the device holds the firmware" "$flashcheck" "$run/flash.hex" "$boot_start"
else
    check "the kit folder can be made immutable (chattr +i)" false
fi

# hex_record ADDRESS BYTE...: one Intel HEX data record with its checksum.
hex_record() {
    local address=$1 sum byte line
    shift
    line=$(printf ':%02X%04X00' "$#" "$address")
    sum=$(($# + (address >> 8) + (address & 0xFF)))
    for byte in "$@"; do
        line+=$(printf '%02X' "$byte")
        sum=$((sum + byte))
    done
    printf '%s%02X\r\n' "$line" $(((256 - sum % 256) % 256))
}
# A firmware of its own, 256 bytes unlike the built-in image's.
other_hex="$unicode_folder/Firmware für Zoë 日本.hex"
for ((address = 0; address < 256; address += 16)); do
    bytes=()
    for ((i = 0; i < 16; i++)); do
        bytes+=($(((address + i) * 7 % 251)))
    done
    hex_record "$address" "${bytes[@]}"
done >"$other_hex"
printf ':00000001FF\r\n' >>"$other_hex"
cli() {
    (cd "$unicode_folder" && "$KIT_WINE" "$scratch/cli/tindra-cli.exe" "$@")
}
other_hex_windows=$(windows_path "$other_hex")
cli_check_out=$(cli check --hex "$other_hex_windows" 2>&1) && cli_rc=0 || cli_rc=$?
check "tindra-cli.exe check takes the HEX in that folder" \
    test "$cli_rc" -eq 0 -a -n "$(grep -F "$other_hex_windows" <<<"$(tr -d '\r' <<<"$cli_check_out")")"
cli_pages_out=$(cli pages --script "$(windows_path "$unicode_folder/tindra-kit/installer.ini")" \
    2>&1) && cli_rc=0 || cli_rc=$?
check "tindra-cli.exe pages reads the kit's script there" \
    test "$cli_rc" -eq 0 -a -z "$(tr -d '\r' <<<"$cli_pages_out")"
run=$scratch/cli-flash
mkdir -p "$run"
kit_wine_kit_prefix
kit_wine_plug_bridge "$run" "$serialcomm" "$devicesim" --mode app --boot-start "$boot_start" \
    --no-pacing --erase-ms 0 --write-ms 0 --flash-out "$run/flash.hex"
cli flash --port "$KIT_WINE_KIT_PORT" --hex "$other_hex_windows" --quiet \
    >"$run/flash.out" 2>&1 && cli_rc=0 || cli_rc=$?
kit_stop_device
"$KIT_WINESERVER" -k 2>/dev/null || true
check "tindra-cli.exe flash --hex with that file" test "$cli_rc" -eq 0
check "  the device holds that file's image, not the built-in one" \
    "$flashcheck" "$run/flash.hex" "$boot_start" "$other_hex"
rm -rf "$user_folder"

# Page texts in five languages. A kit maker's UTF-8 script, through the kit build's own
# conversion; the same with its mark, as it is; a Windows-1252 script, as it is. The wizard's
# title and the page's lines (tindra-cli.exe pages, the wizard's code on Windows) must read as
# written.
languages_title='Zoë Łódź Ελλάδα Россия 日本'
languages_lines=('Willkommen – Grüße, Zoë!' 'Witaj! Zażółć gęślą jaźń' 'Καλώς ήρθατε στην Ελλάδα'
                 'Добро пожаловать, Россия' 'ファームウェアを更新します')
# languages_script FILE TITLE LINE...: the kit's script with the welcome page's title and first
# lines replaced, in the bytes given.
languages_script() {
    local file=$1 title=$2
    shift 2
    awk -v title="$title" -v count=$# -v lines="$(printf '%s\n' "$@")" '
        BEGIN { n = split(lines, line, "\n") }
        /^\[/ { inside = ($0 ~ /^\[PageWelcome_noDriver\]/) }
        inside && /^PageTitle=/ { print "PageTitle=" title; next }
        inside && /^Line[0-9]+=/ {
            number = substr($0, 5, index($0, "=") - 5) + 0
            if (number <= count) { print "Line" number "=" line[number]; next }
        }
        { print }' "$kit/installer.ini" >"$file"
}
# shown_on_welcome SCRIPT TITLE LINE...: under Wine the wizard's window title and the welcome
# page's lines as tindra-cli.exe pages lays them out, compared with the text given; a picture of
# the wizard's window in $scratch/SCRIPT's name.png.
shown_on_welcome() {
    local script=$1 title=$2 folder shown json i
    shift 2
    folder=$scratch/$(basename "$script" .ini)
    rm -rf "$folder"
    cp -a "$kit" "$folder"
    cp "$script" "$folder/installer.ini"
    kit_wine_kit_prefix
    (cd "$folder" && exec "$KIT_WINE" installer.exe) >>"$folder.log" 2>&1 &
    disown "$!"
    local wid
    wid=$(kit_wizard_window) || wid=""
    shown=""
    if [ -n "$wid" ]; then
        sleep 1
        shown=$(xdotool getwindowname "$wid")
        import -window "$wid" "$folder.png" 2>/dev/null || true
    fi
    "$KIT_WINESERVER" -k 2>/dev/null || true
    [ "$shown" = "$title" ] || { echo "title shown: $shown" >&2; return 1; }
    json=$(cd "$folder" && "$KIT_WINE" "$scratch/cli/tindra-cli.exe" pages --json 2>/dev/null |
        tr -d '\r') || true
    for ((i = 0; i < $#; i++)); do
        shown=$(jq -r ".pages[1].lines[$i]" <<<"$json")
        [ "$shown" = "${@:i+1:1}" ] || { echo "line $((i + 1)) shown: $shown" >&2; return 1; }
    done
}
languages_script "$scratch/utf8.ini" "$languages_title" "${languages_lines[@]}"
cmake -DINPUT="$scratch/utf8.ini" -DOUTPUT="$scratch/languages.ini" -DDRIVER64='drv\usb-driver-setup.exe' \
    -DDRIVER32='drv\usb-driver-setup.exe' -P "$KIT_ROOT/kit/windows/page-script.cmake" >/dev/null
check "a UTF-8 script in five languages, as the kit's build writes it, shows as written" \
    shown_on_welcome "$scratch/languages.ini" "$languages_title" "${languages_lines[@]}"
# The scripts that follow the wizard read that script, UTF-16 behind its mark, as the wizard does:
# each title is found in its section and the update runs its course.
utf16_written() {
    [ "$(head -c 2 "$scratch/languages.ini" | od -An -tx1 | tr -d ' \n')" = fffe ]
}
check "  written as UTF-16LE behind its mark" utf16_written
check "  its title found in its section" \
    test "$(kit_section_of_title "$scratch/languages.ini" "$languages_title")" = PageWelcome_noDriver
run_kit languages "$scratch/languages" app
check "  followed page by page, the update ends on Page4" test "$last_page" = Page4
check "  the device holds the firmware" "$flashcheck" "$run/flash.hex" "$boot_start"
{ printf '\xef\xbb\xbf'; cat "$scratch/utf8.ini"; } >"$scratch/utf8-mark.ini"
check "the same script with its UTF-8 mark, as it is, shows as written" \
    shown_on_welcome "$scratch/utf8-mark.ini" "$languages_title" "${languages_lines[@]}"
languages_script "$scratch/utf8-western.ini" 'Grüße aus Köln' 'Schöne Grüße' 'Straße, Größe, Übung'
iconv -f UTF-8 -t WINDOWS-1252 "$scratch/utf8-western.ini" >"$scratch/windows-1252.ini"
check "a Windows-1252 script, as it is, still shows its umlauts" shown_on_welcome \
    "$scratch/windows-1252.ini" 'Grüße aus Köln' 'Schöne Grüße' 'Straße, Größe, Übung'
# The command line's own code page is UTF-8 (its manifest); it names the one the wizard reads
# an unmarked script in, the system's.
named_encoding() {
    local named
    named=$(cd "$scratch/windows-1252" && "$KIT_WINE" "$scratch/cli/tindra-cli.exe" pages --json \
        2>/dev/null | tr -d '\r' | jq -r .encoding) || true
    [ "$named" = "$1" ] || { echo "encoding named: $named" >&2; return 1; }
}
check "tindra-cli.exe pages names the system's code page for that script" named_encoding \
    "Windows-1252 (this system's ANSI code page)"

# Display scaling: at 96, 144 and 192 dots per inch (set before Wine starts), the pages are laid
# out whole at that many pixels with the page text in a face that scales, as many times as high
# as at 96 dpi (16 pixels where Courier or Courier New is installed; Wine has neither, and its
# stand-in face is taller, so less); the wizard's window is that large; the flasher's window
# shows, and the frame the system draws around it, read with the system's own calls, lies inside
# the work area.
set_dpi() {
    "$KIT_WINESERVER" -k 2>/dev/null || true
    "$KIT_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >/dev/null 2>&1
    "$KIT_WINESERVER" -w 2>/dev/null || true
}
# window_geometry WID: "X Y WIDTH HEIGHT" of the window on the screen.
window_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}
# scaled_pages DPI: the page check at DPI, its JSON and pictures in $scratch/dpi-DPI.
scaled_pages() {
    local dpi=$1 out=$scratch/dpi-$1 json size expected
    expected="$((642 * dpi / 96))x$(((307 * dpi + 48) / 96))"
    json=$(cd "$kit" && "$KIT_WINE" "$scratch/cli/tindra-cli.exe" pages --json \
        --out "$(windows_path "$out")" 2>/dev/null | tr -d '\r') || return 1
    [ "$dpi" -ne 96 ] || unscaled_pixels=$(jq '.memo_font.pixel_height' <<<"$json")
    jq -e --argjson pixels "$(((unscaled_pixels * dpi + 48) / 96))" \
        '.findings == [] and .memo_font.scalable and .memo_font.pixel_height == $pixels' \
        <<<"$json" >/dev/null || { jq -c '.findings, .memo_font' <<<"$json" >&2; return 1; }
    jq -c '.memo_font' <<<"$json" >"$out.memo"
    for size in $(identify -format '%wx%h\n' "$out"/*.png | sort -u); do
        [ "$size" = "$expected" ] || { echo "a page of $size, not $expected" >&2; return 1; }
    done
}
# scaled_windows DPI: the wizard's window at its scaled size, and the flasher's (started with a
# silent device, so that it waits) shown; pictures of both in $scratch.
scaled_windows() {
    local dpi=$1 wid geometry x y w h rect wx wy ww wh
    kit_wine_kit_prefix
    (cd "$kit" && exec "$KIT_WINE" installer.exe) >>"$scratch/dpi-$dpi.log" 2>&1 &
    disown "$!"
    wid=$(kit_wizard_window) || wid=""
    [ -n "$wid" ] || { echo "no wizard window" >&2; return 1; }
    sleep 1
    import -window "$wid" "$scratch/dpi-$dpi-wizard.png" 2>/dev/null || true
    read -r x y w h < <(window_geometry "$wid")
    "$KIT_WINESERVER" -k 2>/dev/null || true
    [ "$w" -eq $((642 * dpi / 96)) ] || { echo "wizard window $w x $h" >&2; return 1; }
    mkdir -p "$scratch/dpi-$dpi-flasher"
    kit_wine_kit_prefix
    kit_wine_plug_bridge "$scratch/dpi-$dpi-flasher" "$serialcomm" "$devicesim" --mode silent
    (cd "$kit" && exec "$KIT_WINE" Tindra.exe "$KIT_WINE_KIT_PORT") >>"$scratch/dpi-$dpi.log" 2>&1 &
    disown "$!"
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Progress$' | head -n1) || wid=""
    if [ -n "$wid" ]; then
        sleep 0.5
        import -window "$wid" "$scratch/dpi-$dpi-flasher.png" 2>/dev/null || true
        read -r x y w h < <(window_geometry "$wid")
        rect=$("$KIT_WINE" "$win32/win32_window_rect.exe" Progress 2>/dev/null | tr -d '\r') || rect=""
    fi
    kit_stop_device
    "$KIT_WINESERVER" -k 2>/dev/null || true
    [ -n "$wid" ] || { echo "no flasher window" >&2; return 1; }
    echo "at $dpi dpi: flasher window at $x,$y, $w x $h on the screen of 1024 x 768; system: $rect"
    # KIT_CHECK_PICTURES names a folder that keeps the flasher's pictures (docs/windows.md).
    [ -z "${KIT_CHECK_PICTURES-}" ] || cp "$scratch/dpi-$dpi-flasher.png" "$KIT_CHECK_PICTURES/" || true
    # window X Y W H work X Y W H
    read -r _ x y w h _ wx wy ww wh <<<"$rect"
    [ -n "$wh" ] && [ "$x" -ge "$wx" ] && [ "$y" -ge "$wy" ] && [ $((x + w)) -le $((wx + ww)) ] &&
        [ $((y + h)) -le $((wy + wh)) ] || { echo "the flasher's frame leaves the work area" >&2; return 1; }
}
for dpi in 96 144 192; do
    set_dpi "$dpi"
    check "at $dpi dpi: every page whole, its text in a scalable face scaled with it" \
        scaled_pages "$dpi"
    check "at $dpi dpi: the wizard's window scaled, the flasher's shown" scaled_windows "$dpi"
done
set_dpi 96

if [ "$fail" -ne 0 ]; then
    for log in "$scratch"/*/wine.log "$scratch"/*/sim.err "$scratch"/cli-flash/flash.out; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
fi
exit "$fail"
