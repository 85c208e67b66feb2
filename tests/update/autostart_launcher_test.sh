#!/usr/bin/env bash
# Launch at login from a per-user installation: the autostart entry starts the stable launcher
# ~/.local/bin/vornix-workflow, not the version folder, so it stays enabled (not "needs repair")
# after an update switches versions. The bridge tool stands in for the app: installed as the
# app, it answers the launch-at-login commands as the installed program would.
#   autostart_launcher_test.sh SOURCE_DIR BRIDGE
set -euo pipefail
source_dir=$1
bridge=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config"
unset PREFIX XDG_DATA_HOME
mkdir -p "$HOME"
# shellcheck source=tests/update/checks.sh
source "$(dirname "$0")/checks.sh"

launcher="$HOME/.local/bin/vornix-workflow"
entry="$XDG_CONFIG_HOME/autostart/com.vornixlabs.workflow.desktop"
call() { printf '%s' "$2" | "$launcher" "$1"; }

"$source_dir/tools/install.sh" "$bridge" 0.1.10 "$source_dir/icons" >/dev/null
check "enabling answers enabled" test "$(call launch_at_login_set '{"enabled":true}')" \
  = '{"supported":true,"enabled":true,"needsRepair":false}'
check "the entry starts the stable launcher, hidden" grep -qxF "Exec=\"$launcher\" --hidden" "$entry"
check "the entry carries the icon" grep -qxF "Icon=com.vornixlabs.workflow" "$entry"
check "the entry carries a comment" grep -qx "Comment=.\+" "$entry"
check "the entry is valid" desktop-file-validate "$entry"

# An update: a newer version folder becomes current; the old one is kept for going back.
"$source_dir/tools/install.sh" "$bridge" 0.1.11 "$source_dir/icons" >/dev/null
check "after an update the entry is still enabled, not in need of repair" \
  test "$(call launch_at_login_status '{}')" = '{"supported":true,"enabled":true,"needsRepair":false}'
finish_checks
