#!/usr/bin/env bash
# The status-bar item as a desktop panel sees it over D-Bus (StatusNotifierItem + dbusmenu):
# its identity and menu, "Open Vornix Workflow" bringing back a hidden window, and
# "Quit Vornix Workflow" ending the process with exit code 0.
#   tray_test.sh APP X11_SEND_CLOSE SNI_WATCHER
set -euo pipefail
app=$1
send_close=$2
watcher=$3
here=$(cd "$(dirname "$0")" && pwd)

if [[ -z "${VORNIX_SESSION_READY:-}" ]]; then
  exec "$here/../../tools/with-session.sh" "$0" "$@"
fi

work=$(mktemp -d)
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"
log="$work/app.log"
registrations="$work/items"
: >"$registrations"

"$watcher" "$registrations" &
watcher_pid=$!
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  kill "$watcher_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  tail -n 30 "$log" >&2 || true
  exit 1
}
wait_for() {
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
sleep 0.3

G_MESSAGES_DEBUG=vornix "$app" >"$log" 2>&1 &
pid=$!

registered() { [[ -s "$registrations" ]]; }
wait_for 30 registered || fail "the status-bar item did not register with the panel"
read -r bus item_path <"$registrations"

item_property() {
  gdbus call --session --dest "$bus" --object-path "$item_path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
[[ "$(item_property Id)" == "(<'vornix-workflow-status-bar'>,)" ]] || fail "wrong item id: $(item_property Id)"
[[ "$(item_property Title)" == "(<'Vornix Workflow'>,)" ]] || fail "wrong tooltip title: $(item_property Title)"
icon=$(item_property IconName | sed -E "s/^\(<'(.*)'>,\)$/\1/")
cmp -s "$icon" "$here/../../icons/32x32.png" || fail "the item does not show the 32x32 app icon ($icon)"
menu_path=$(item_property Menu | sed -E "s/^\(<objectpath '(.*)'>,\)$/\1/")

layout() {
  gdbus call --session --dest "$bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 "[]"
}
# Menu entry id of the item whose label is $1.
entry_id() {
  layout | grep -oE "\(([0-9]+), \{[^}]*'label': <'$1'>[^}]*\}" | head -n1 | sed -E 's/^\(([0-9]+),.*/\1/'
}
click() {
  gdbus call --session --dest "$bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.Event -- "$1" clicked "<int32 0>" 0 >/dev/null
}

menu=$(layout)
for label in "Open Vornix Workflow" "Sync: Starting..." "Sync now" "Quit Vornix Workflow"; do
  grep -q "'label': <'$label'>" <<<"$menu" || fail "the menu has no entry '$label': $menu"
done
# The status line and "Sync now" start disabled.
for label in "Sync: Starting..." "Sync now"; do
  grep -qE "'label': <'$label'>[^}]*'enabled': <false>|'enabled': <false>[^}]*'label': <'$label'>" <<<"$menu" \
    || fail "'$label' should start disabled: $menu"
done
grep -q "'type': <'separator'>" <<<"$menu" || fail "the menu has no separator"
echo "ok: status-bar item and its menu as built"

find_window() {
  xwininfo -root -tree | awk '/"Vornix Workflow": \(/ && !/vornix-workflow-status-bar/ {print $1; exit}'
}
window_exists() { [[ -n "$(find_window)" ]]; }
wait_for 30 window_exists || fail "the window did not appear"
win=$(find_window)
mapped() { xwininfo -id "$win" | grep -q 'Map State: IsViewable'; }
unmapped() { xwininfo -id "$win" | grep -q 'Map State: IsUnMapped'; }
wait_for 10 mapped || fail "the window is not shown"
"$send_close" "$win"
wait_for 10 unmapped || fail "the close request did not hide the window"
click "$(entry_id 'Open Vornix Workflow')"
wait_for 10 mapped || fail "'Open Vornix Workflow' did not show the window again"
[[ "$(find_window)" == "$win" ]] || fail "a new window was created instead of showing the same one"
echo "ok: 'Open Vornix Workflow' shows the same hidden window"

click "$(entry_id 'Quit Vornix Workflow')"
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "'Quit Vornix Workflow' exited with $status"
echo "ok: 'Quit Vornix Workflow' exits with code 0"
