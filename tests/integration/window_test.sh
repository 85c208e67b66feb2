#!/usr/bin/env bash
# The real window under Xvfb: it appears at 1280x840 with the embedded interface, the page's
# bridge calls are answered, the sync-now timer reaches the page, and a close request hides
# the window while the process keeps running.
#   window_test.sh APP X11_SEND_CLOSE
set -euo pipefail
app=$1
send_close=$2
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${VORNIX_SESSION_READY:-}" ]]; then
  exec "$here/../../tools/with-session.sh" "$0" "$@"
fi

work=$(mktemp -d)
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
log="$work/app.log"
G_MESSAGES_DEBUG=vornix WEBKIT_DISABLE_COMPOSITING_MODE=1 "$app" >"$log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- app log ---" >&2
  tail -n 40 "$log" >&2 || true
  exit 1
}

wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The main window, not the status-bar item (which carries the same title).
find_window() {
  xwininfo -root -tree | awk '/"Vornix Workflow": \(/ && !/vornix-workflow-status-bar/ {print $1; exit}'
}
window_mapped() { xwininfo -id "$1" | grep -q 'Map State: IsViewable'; }
window_unmapped() { xwininfo -id "$1" | grep -q 'Map State: IsUnMapped'; }
log_count() { grep -c "$1" "$log" || true; }

window_exists() { [[ -n "$(find_window)" ]]; }
timer_fired() { [[ "$(log_count 'timer: sync now')" -ge 1 ]]; }
page_answered_twice() { [[ "$(log_count 'bridge call sync_entry answered')" -ge 2 ]]; }

wait_for 30 window_exists || fail "the window did not appear"
win=$(find_window)
wait_for 10 window_mapped "$win" || fail "the window is not shown"
size=$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[[ "$size" == "1280x840" ]] || fail "window size is $size, expected 1280x840"
xprop -id "$win" WM_NORMAL_HINTS | grep -q 'minimum size: 1040 by 680' || fail "the window does not ask for a 1040x680 minimum"
echo "ok: window 'Vornix Workflow' shown at $size, minimum 1040x680"

wait_for 30 grep -q "bridge call sync_entry answered" "$log" || fail "the page's bridge call was not answered"
echo "ok: the embedded page called sync_entry and got its answer"

# The test build's timer fires every 1.5 s; the page answers each event with another call.
wait_for 20 timer_fired || fail "the sync-now timer did not fire"
wait_for 10 page_answered_twice || fail "the sync-now event did not reach the page"
echo "ok: the timer's sync-now event reached the page"

if [[ -n "${VORNIX_SCREENSHOT_DIR:-}" ]]; then
  mkdir -p "$VORNIX_SCREENSHOT_DIR"
  import -window "$win" "$VORNIX_SCREENSHOT_DIR/window.png" && echo "screenshot: $VORNIX_SCREENSHOT_DIR/window.png"
fi

"$send_close" "$win"
wait_for 10 window_unmapped "$win" || fail "a close request did not hide the window"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the process ended after the close request"
echo "ok: a close request hides the window and the process keeps running"
