#!/usr/bin/env bash
# The real window under Xvfb: it appears at 1280x840 with the embedded interface, the page's
# bridge calls are answered, the sync-now timer fires, and a close request hides the window
# while the process keeps running. (The event's delivery to page listeners is checked in
# tests/window, where a test can listen inside the page.)
#   window_test.sh APP X11_SEND_CLOSE
set -euo pipefail
app=$1
send_close=$2
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

G_MESSAGES_DEBUG=vornix WEBKIT_DISABLE_COMPOSITING_MODE=1 "$app" >"$log" 2>&1 &
pid=$!

log_count() { grep -c "$1" "$log" || true; }
timer_fired() { [[ "$(log_count 'timer: sync now')" -ge 1 ]]; }
page_called() { grep -qE 'bridge call [a-z_]+ answered' "$log"; }

wait_for 60 window_exists || fail "the window did not appear"
win=$(find_window)
wait_for 10 window_mapped "$win" || fail "the window is not shown"
size=$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[[ "$size" == "1280x840" ]] || fail "window size is $size, expected 1280x840"
xprop -id "$win" WM_NORMAL_HINTS | grep -q 'minimum size: 1040 by 680' || fail "the window does not ask for a 1040x680 minimum"
echo "ok: window 'Vornix Workflow' shown at $size, minimum 1040x680"

wait_for 60 page_called || fail "the page's bridge calls were not answered"
echo "ok: the embedded page called the host and got its answers"

# The test build's timer fires every 1.5 s; the page answers each event with another call.
wait_for 20 timer_fired || fail "the sync-now timer did not fire"
echo "ok: the sync-now timer fired"

if [[ -n "${VORNIX_SCREENSHOT_DIR:-}" ]]; then
  mkdir -p "$VORNIX_SCREENSHOT_DIR"
  import -window "$win" "$VORNIX_SCREENSHOT_DIR/window.png" && echo "screenshot: $VORNIX_SCREENSHOT_DIR/window.png"
fi

"$send_close" "$win"
wait_for 10 window_unmapped "$win" || fail "a close request did not hide the window"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the process ended after the close request"
echo "ok: a close request hides the window and the process keeps running"
