#!/usr/bin/env bash
# make install / make uninstall under a private HOME (with a space in its path):
# the layout, a valid desktop entry and metainfo, icons at every size icons/ holds, the
# version kept for going back, and an uninstall that leaves the home as it was.
#   per_user_install_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home dir"
unset PREFIX XDG_DATA_HOME
# shellcheck source=tests/update/checks.sh
source "$(dirname "$0")/checks.sh"

# The user's own things, which neither script may touch.
mkdir -p "$HOME/.local/share/com.vornixlabs.workflow" "$HOME/.codex" "$HOME/.local/bin"
echo data >"$HOME/.local/share/com.vornixlabs.workflow/versions.db"
echo config >"$HOME/.codex/config.toml"
echo tool >"$HOME/.local/bin/other-tool"
snapshot() { (cd "$HOME" && find . -printf '%p %y %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(snapshot)

program="$tmp/vornix-workflow"
printf '#!/bin/sh\necho "vornix-workflow $*"\n' >"$program"
chmod 0755 "$program"
"$source_dir/tools/install.sh" "$program" 0.1.10 "$source_dir/icons" >/dev/null

root="$HOME/.local/lib/vornix-workflow"
entry="$HOME/.local/share/applications/com.vornixlabs.workflow.desktop"
metainfo="$HOME/.local/share/metainfo/com.vornixlabs.workflow.metainfo.xml"
check "current names the installed version" test "$(readlink "$root/current")" = 0.1.10
check "the launcher starts the current version" test "$("$HOME/.local/bin/vornix-workflow" --hidden)" = "vornix-workflow --hidden"
check "the launcher is a relative link into current" \
  test "$(readlink "$HOME/.local/bin/vornix-workflow")" = ../lib/vornix-workflow/current/bin/vornix-workflow
check "the desktop entry is valid" desktop-file-validate "$entry"
check "the desktop entry starts the launcher" grep -qxF "Exec=\"$HOME/.local/bin/vornix-workflow\"" "$entry"
check "the metainfo is valid" appstreamcli validate --no-net --pedantic "$metainfo"
for size in 32x32 128x128 256x256; do
  check "icon $size" test -f "$HOME/.local/share/icons/hicolor/$size/apps/com.vornixlabs.workflow.png"
done
check "the version folder holds the release layout" test -f "$root/0.1.10/share/metainfo/com.vornixlabs.workflow.metainfo.xml"

"$source_dir/tools/install.sh" "$program" 0.1.11 "$source_dir/icons" >/dev/null
"$source_dir/tools/install.sh" "$program" v0.1.12 "$source_dir/icons" >/dev/null
check "the previous version is kept and older ones removed" \
  test "$(cd "$root" && echo *)" = "0.1.11 0.1.12 current"
"$source_dir/tools/install.sh" "$program" 0.1.12 "$source_dir/icons" >/dev/null
check "installing the current version again keeps the previous one" \
  test "$(cd "$root" && echo *)" = "0.1.11 0.1.12 current"

"$source_dir/tools/uninstall.sh" >/dev/null
after=$(snapshot)
check "uninstall leaves the home as it was before the install" test "$before" = "$after"
if [[ $before != "$after" ]]; then diff <(echo "$before") <(echo "$after") || true; fi

finish_checks
