# Driving the wizard: a virtual X server of its own, the wizard's window, its pages followed by
# their titles and its buttons clicked where the window's own layout puts them.
# shellcheck shell=bash
[ -n "${KIT_LIB_WIZARD-}" ] && return 0
KIT_LIB_WIZARD=1
source "$(dirname "${BASH_SOURCE[0]}")/build.sh"

# kit_xvfb WORK [Xvfb args...]: a virtual X server of its own, listening only on its unix socket;
# it picks a free display and names it once it is ready. Exports DISPLAY. It does not reset when
# its last client leaves, which would refuse the next one for a moment (a page follower's short
# xdotool calls before any window shows).
kit_xvfb() {
    local work=$1
    shift
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset "$@" 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    KIT_BACKGROUND+=("$!")
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    if [ ! -s "$work/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# kit_wizard_window [PID]: the id of the wizard's window once it shows (of process PID when
# given, else the first window on the display), within 20 s.
kit_wizard_window() {
    local by_pid=()
    [ $# -gt 0 ] && by_pid=(--pid "$1")
    timeout 20 xdotool search --sync --onlyvisible "${by_pid[@]}" --name . | head -n1
}

# kit_script_text SCRIPT: the page script's text in UTF-8 without a byte-order mark, in whatever
# encoding the build wrote it: the Windows kit's build writes a script with letters beyond ASCII
# as UTF-16 behind its mark.
kit_script_text() {
    case $(head -c 2 "$1" | od -An -tx1 | tr -d ' \n') in
        fffe | feff) iconv -f UTF-16 -t UTF-8 "$1" ;;
        *) cat "$1" ;;
    esac | LC_ALL=C sed '1s/^\xef\xbb\xbf//'
}

# kit_section_of_title SCRIPT TITLE: the section of the page script whose PageTitle is TITLE
# ("a or b" when several are).
kit_section_of_title() {
    kit_script_text "$1" | awk -v title="$2" '
        /^\[.*\][ \t\r]*$/ { sub(/^\[/, ""); sub(/\][ \t\r]*$/, ""); section = $0; next }
        {
            line = $0; sub(/\r$/, "", line)
            if (tolower(line) ~ /^[ \t]*pagetitle[ \t]*=/) {
                sub(/^[^=]*=[ \t]*/, "", line); sub(/[ \t]*$/, "", line)
                if (line == title && !(section in seen)) {
                    seen[section] = 1
                    found = found (found ? " or " : "") section
                }
            }
        }
        END { print (found ? found : "(no section)") }'
}

# kit_wizard_button NAME: the centre of button NAME (Btnl, btnm, btnr) in the wizard's window,
# as "X Y", from the layout the window itself is built from (installer/WizardLayout.h).
kit_wizard_button() {
    local layout=$KIT_ROOT/installer/WizardLayout.h height lower x y w h
    height=$(sed -n 's/.* ClientHeight = \([0-9]*\);.*/\1/p' "$layout")
    lower=$(sed -n 's/.* LowerPanelHeight = \([0-9]*\);.*/\1/p' "$layout")
    read -r x y w h < <(sed -n "s/.* Rect $1{\([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)};.*/\1 \2 \3 \4/p" \
        "$layout")
    echo "$((x + w / 2)) $((height - lower + y + h / 2))"
}

# kit_wizard_buttons: where continue and cancel are (on the closing page, cancel is the button
# that ends the wizard), as KIT_CONTINUE_AT and KIT_CANCEL_AT. The layout is read on the first
# call only: most scripts that source this file never drive a wizard. A script that times its
# clicks calls this before its clock starts.
kit_wizard_buttons() {
    [ -n "${KIT_CONTINUE_AT-}" ] && return 0
    read -r -a KIT_CONTINUE_AT <<<"$(kit_wizard_button btnr)"
    read -r -a KIT_CANCEL_AT <<<"$(kit_wizard_button btnm)"
}

# kit_click WID X Y: a click at X, Y in window WID.
kit_click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# kit_click_continue WID, kit_click_cancel WID: a click on that button of the wizard's window WID.
kit_click_continue() {
    kit_wizard_buttons
    kit_click "$1" "${KIT_CONTINUE_AT[@]}"
}
kit_click_cancel() {
    kit_wizard_buttons
    kit_click "$1" "${KIT_CANCEL_AT[@]}"
}

# kit_follow_wizard WORK SCRIPT WID PID [HOOK]: follows the titles of the wizard's window WID
# (process PID, page script SCRIPT) and clicks continue a second after each page that waits for
# the user, until a page the flow does not go on from (the closing page, an error page), the
# wizard's end or 180 s. Prints one line per page (its section and title) and calls
# HOOK NUMBER SECTION on each page before acting on it. Sets KIT_WIZARD_LAST to the last page's
# section.
kit_follow_wizard() {
    local work=$1 script=$2 wid=$3 pid=$4 hook=${5-}
    local count=0 line title section deadline
    KIT_WIZARD_LAST=""
    KIT_WIZARD_TITLES=$work/titles
    # Every change of the window title, as it happens; the file is there before xprop writes.
    : >"$KIT_WIZARD_TITLES"
    xprop -spy -id "$wid" _NET_WM_NAME >>"$KIT_WIZARD_TITLES" 2>/dev/null &
    KIT_BACKGROUND+=("$!")
    deadline=$((SECONDS + 180))
    while [ "$SECONDS" -lt "$deadline" ]; do
        line=$(sed -n "$((count + 1))p" "$KIT_WIZARD_TITLES")
        if [ -z "$line" ]; then
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
            continue
        fi
        count=$((count + 1))
        title=${line#*= \"}
        title=${title%\"}
        section=$(kit_section_of_title "$script" "$title")
        printf 'page %d: %-28s "%s"\n' "$count" "$section" "$title"
        KIT_WIZARD_LAST=$section
        [ -z "$hook" ] || "$hook" "$count" "$section"
        case "$section" in
            PageWelcome_withDriver | PageWelcome_noDriver | Page1b | Page2b)
                sleep 1
                kit_click_continue "$wid"
                ;;
            Page1a | Page2 | Page3) ;;
            *) break ;;
        esac
    done
}

# kit_page_showing NUMBER: whether page NUMBER of kit_follow_wizard is still the one shown.
kit_page_showing() {
    [ -z "$(sed -n "$(($1 + 1))p" "$KIT_WIZARD_TITLES")" ]
}

# kit_end_wizard WID PID: on the closing page its middle button ends the wizard. Sets
# KIT_WIZARD_RC to the wizard's exit code, or "running" when it has not ended within 5 s.
kit_end_wizard() {
    local wid=$1 pid=$2
    if [ "$KIT_WIZARD_LAST" = Page4 ]; then
        sleep 1
        kit_click_cancel "$wid"
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    KIT_WIZARD_RC=running
    if ! kill -0 "$pid" 2>/dev/null; then
        KIT_WIZARD_RC=0
        wait "$pid" || KIT_WIZARD_RC=$?
    fi
}

