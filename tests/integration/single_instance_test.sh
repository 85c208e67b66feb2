#!/usr/bin/env bash
# One running copy per session: a second start, as the menu, the autostart entry or a terminal
# would make it, brings the running copy's hidden window back and ends with exit code 0.
#   single_instance_test.sh APP X11_SEND_CLOSE
set -euo pipefail
app=$1
send_close=$2
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

G_MESSAGES_DEBUG=vornix "$app" >"$log" 2>&1 &
pid=$!
wait_for 60 window_exists || fail "the window did not appear"
win=$(find_window)
wait_for 10 window_mapped "$win" || fail "the window is not shown"
"$send_close" "$win"
wait_for 10 window_unmapped "$win" || fail "a close request did not hide the window"

for arguments in "" "--hidden"; do
  second_log="$work/second.log"
  status=0
  # shellcheck disable=SC2086 # no argument, or the autostart entry's one
  timeout 30 "$app" $arguments >"$second_log" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "the second start ${arguments:-without arguments} ended with $status: $(cat "$second_log")"
  wait_for 10 window_mapped "$win" || fail "the second start ${arguments:-without arguments} did not show the window"
  [[ "$(find_window)" == "$win" ]] || fail "a second window was created"
  kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
  [[ $(pgrep -c -f "^$app( |\$)") -eq 1 ]] || fail "more than one copy is running: $(pgrep -a -f "^$app")"
  "$send_close" "$win"
  wait_for 10 window_unmapped "$win" || fail "a close request did not hide the window"
done
grep -q "started again: showing the window" "$log" || fail "the first copy did not hear of the second start"
echo "ok: a second start shows the running copy's window and ends with 0"
