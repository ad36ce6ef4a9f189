#!/bin/bash
# SPDX-License-Identifier: MIT
# End-to-end run of the demo program on a virtual X display with a window
# manager: the main window appears with its caption, "Full Button2" opens the
# message box captioned with the application's title, Escape closes it, and
# Alt+F4 ends the program with exit code 0.
#
# Usage: e2e.sh PATH/TO/kestrunedemo
# Exits 77 (skipped) when Xvfb or xdotool is not installed.
# KESTRUNE_E2E_SCREENSHOT=FILE saves a picture of the main window, frame included.
# KESTRUNE_E2E_MEASURE=1 also reports the program's idle CPU time over 10 s.

set -u

program=${1:?usage: e2e.sh PATH/TO/kestrunedemo}
readonly caption='Kestrune v2.0 - Demo Basic v1.5'
# The application's title: the program file's name with every character after
# the first in lower case.
readonly title='kestrunedemo'

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
for tool in openbox xprop xwininfo; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

# A sanitizer build of the program reports the allocations that system
# libraries keep until exit unless told which they are.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp}

work=$(mktemp -d)
xvfb_pid='' wm_pid='' demo_pid=''
cleanup() {
    for pid in $demo_pid $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -s "$work/demo.log" ] && sed 's/^/  program: /' "$work/demo.log"
    exit 1
}

# Polls `condition` (a command) every 50 ms for at most `seconds`.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The visible window whose title is exactly $1 (one id, or nothing).
find_window() {
    local pattern
    pattern="^$(printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g')\$"
    xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1
}
window_shown() { [ -n "$(find_window "$1")" ]; }
window_gone() { [ -z "$(find_window "$1")" ]; }
demo_ended() { ! kill -0 "$demo_pid" 2>/dev/null; }

# A display number that no other server uses, chosen by the server itself.
# The waits for the server, the window manager and the window are long: a
# loaded machine (the whole suite at once) starts them slowly.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

HOME="$work" openbox >"$work/wm.log" 2>&1 &
wm_pid=$!
wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

started=$(now_ms)
"$program" >"$work/demo.log" 2>&1 &
demo_pid=$!
wait_for 30 window_shown "$caption" || fail "no window \"$caption\""
echo "start-up to visible main window: $(($(now_ms) - started)) ms"
main=$(find_window "$caption")

for property in _NET_WM_NAME WM_NAME; do
    shown=$(xprop -id "$main" "$property" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
    [ "$shown" = "$caption" ] || fail "$property is \"$shown\""
done

if [ -n "${KESTRUNE_E2E_SCREENSHOT:-}" ]; then
    import -frame -window "$main" "$KESTRUNE_E2E_SCREENSHOT" || fail "no screenshot"
fi

if [ -n "${KESTRUNE_E2E_MEASURE:-}" ]; then
    # CPU time of all the program's threads, in nanoseconds.
    cpu_ns() { cat /proc/"$demo_pid"/task/*/schedstat | awk '{ sum += $1 } END { print sum }'; }
    echo "CPU time to start up: $(($(cpu_ns) / 1000000)) ms"
    before=$(cpu_ns)
    sleep 10
    after=$(cpu_ns)
    echo "idle CPU over 10 s: $(((after - before) / 1000)) us"
fi

# A click is lost while the window manager is still framing and placing the
# window, so the click waits until the window is framed, active, and stays
# where it is between two looks.
last_place=''
main_settled() {
    local place
    xprop -id "$main" _NET_FRAME_EXTENTS | grep -q '=' || return 1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ] || return 1
    place=$(xwininfo -id "$main" | awk -F: '/Absolute upper-left [XY]/ { printf "%d ", $2 }')
    [ "$place" = "$last_place" ] && return 0
    last_place=$place
    return 1
}
xdotool windowactivate --sync "$main"
wait_for 10 main_settled || fail "the main window did not settle: $last_place"
read -r left top <<<"$last_place"
# "Full Button2" sits at 352+8, 144+48 in the client area (the group box's
# children are placed from its top-left corner); click its middle.
xdotool mousemove --sync $((left + 352 + 8 + 97 / 2)) $((top + 144 + 48 + 25 / 2)) click 1
wait_for 5 window_shown "$title"
window_shown "$title" || fail "no message box \"$title\" after clicking Full Button2"
box=$(find_window "$title")
# The search ignores case; the caption must match exactly.
[ "$(xdotool getwindowname "$box")" = "$title" ] || fail "message box captioned \"$(xdotool getwindowname "$box")\""
# The box's frame, not only its client area, is centred on the screen; the
# box may settle there only once the window manager has framed it.
box_frame_centred() {
    local extents
    extents=$(xprop -id "$box" _NET_FRAME_EXTENTS | sed -n 's/^.*= *//p' | tr -d ' ')
    [ -n "$extents" ] || return 1
    xwininfo -id "$box" | awk -F: -v extents="$extents" -v screen_w=1280 -v screen_h=1024 '
        /Absolute upper-left X/ { x = $2 + 0 }
        /Absolute upper-left Y/ { y = $2 + 0 }
        /^ *Width/ { w = $2 + 0 }
        /^ *Height/ { h = $2 + 0 }
        END {
            split(extents, e, ",")   # left, right, top, bottom
            cx = x - e[1] + (e[1] + w + e[2]) / 2
            cy = y - e[3] + (e[3] + h + e[4]) / 2
            dx = cx - screen_w / 2; dy = cy - screen_h / 2
            exit (dx * dx <= 4 && dy * dy <= 4) ? 0 : 1
        }'
}
wait_for 5 box_frame_centred || fail "message box frame not centred: $(xwininfo -id "$box" | grep -E 'Absolute|Width|Height' | tr -s ' \n' ' ') extents $(xprop -id "$box" _NET_FRAME_EXTENTS)"
xdotool windowactivate --sync "$box" key --clearmodifiers Escape
wait_for 10 window_gone "$title" || fail "Escape did not close the message box"

xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
wait_for 10 demo_ended || fail "the program did not end on Alt+F4"
wait "$demo_pid"
code=$?
demo_pid=''
[ "$code" -eq 0 ] || fail "exit code $code"
echo "PASS"
