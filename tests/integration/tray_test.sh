#!/usr/bin/env bash
# The status-bar item as a desktop panel sees it over D-Bus (StatusNotifierItem + dbusmenu):
# its identity and menu, "Open Vornix Workflow" bringing back a hidden window, and
# "Quit Vornix Workflow" ending the process with exit code 0.
#   tray_test.sh APP X11_SEND_CLOSE SNI_WATCHER
set -euo pipefail
app=$1
send_close=$2
watcher=$3
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

registrations="$work/items"
: >"$registrations"

"$watcher" "$registrations" &
helper_pids+=($!)
watcher_ready() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true
}
wait_for 20 watcher_ready || fail "the test panel did not start"

G_MESSAGES_DEBUG=vornix "$app" >"$log" 2>&1 &
pid=$!

registered() { [[ -s "$registrations" ]]; }
wait_for 60 registered || fail "the status-bar item did not register with the panel"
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

wait_for 60 window_exists || fail "the window did not appear"
win=$(find_window)
wait_for 10 window_mapped "$win" || fail "the window is not shown"
"$send_close" "$win"
wait_for 10 window_unmapped "$win" || fail "the close request did not hide the window"
click "$(entry_id 'Open Vornix Workflow')"
wait_for 10 window_mapped "$win" || fail "'Open Vornix Workflow' did not show the window again"
[[ "$(find_window)" == "$win" ]] || fail "a new window was created instead of showing the same one"
echo "ok: 'Open Vornix Workflow' shows the same hidden window"

# The app may exit before it answers the click, so the call's own reply is not required.
click "$(entry_id 'Quit Vornix Workflow')" 2>/dev/null || true
status=0
wait "$pid" || status=$?
pid=""
[[ $status -eq 0 ]] || fail "'Quit Vornix Workflow' exited with $status"
echo "ok: 'Quit Vornix Workflow' exits with code 0"
