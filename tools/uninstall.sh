#!/usr/bin/env bash
# Removes what tools/install.sh installed for the current user (make uninstall): every
# version folder, the launcher, the desktop entry, the icons and the metainfo below PREFIX
# (default $HOME/.local). The user's data (~/.local/share/com.vornixlabs.workflow, ~/.codex,
# …) is never touched.
set -euo pipefail
# shellcheck source=tools/lib/desktop-files.sh
source "$(dirname "$0")/lib/desktop-files.sh"

prefix=${PREFIX:-$HOME/.local}
share=$prefix/share
hicolor=$share/icons/hicolor

rm -rf "$prefix/lib/vornix-workflow"
rm -f "$prefix/bin/vornix-workflow" "$share/applications/$APP_ID.desktop" "$share/metainfo/$APP_ID.metainfo.xml"
rm -f "$hicolor"/*/apps/"$APP_ID.png"

# A cache that only described our files goes with them; one that describes others is
# brought up to date.
refresh_or_remove_cache() { # DIR CACHE_FILE REFRESH_COMMAND...
  local dir=$1 cache=$2
  shift 2
  [[ -d $dir ]] || return 0
  if [[ -z $(find "$dir" -mindepth 1 ! -name "$cache" ! -type d -print -quit) ]]; then
    rm -f "$dir/$cache"
  elif command -v "$1" >/dev/null; then
    "$@" || true
  fi
}
refresh_or_remove_cache "$share/applications" mimeinfo.cache update-desktop-database -q "$share/applications"
refresh_or_remove_cache "$hicolor" icon-theme.cache gtk-update-icon-cache -q -t -f "$hicolor"

# Folders left empty: the icon size folders, then the standard folders if nothing else is in them.
find "$hicolor" -mindepth 1 -depth -type d -empty -delete 2>/dev/null || true
for dir in "$hicolor" "$share/icons" "$share/applications" "$share/metainfo" "$prefix/bin" "$prefix/lib"; do
  rmdir "$dir" 2>/dev/null || true
done
echo "Removed Vornix Workflow from $prefix"
